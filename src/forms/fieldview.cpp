#include "forms/fieldview.h"

#include "app/namecheckbox.h"
#include "app/namepicker.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "app/typing.h"
#include "app/wrappedlines.h"
#include "phone/phonemodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace tarnel {

namespace {

constexpr qreal calloutSize = 12;
constexpr qreal captionSize = 10.5;
constexpr qreal bodySize = 13;

// What the editor shows of its text: the blocks joined by "\n", each block's characters as stored. (Its
// toPlainText() would also turn non-breaking spaces into plain ones.)
QString shownText(const QTextDocument &document)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            text += u'\n';
        text += block.text();
    }
    return text;
}

bool isParagraphBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// Where each shown character starts in the answer, and the answer's length last. The editor keeps every character
// but the line breaks, which it shows as one "\n" whatever they were ("\r\n", "\r", "\n" or a paragraph
// separator); a break the agent made with Shift+Return stays a line separator in the editor but is stored as "\n".
// Empty when `shown` is not `answer` read that way.
QList<qsizetype> shownStarts(const QString &answer, const QString &shown)
{
    QList<qsizetype> starts;
    starts.reserve(shown.size() + 1);
    qsizetype at = 0;
    for (const QChar c : shown) {
        if (at >= answer.size())
            return {};
        starts.append(at);
        const QChar original = answer.at(at);
        if (isParagraphBreak(original)) {
            if (c != u'\n' && c != QChar::LineSeparator)
                return {};
            at += original == u'\r' && at + 1 < answer.size() && answer.at(at + 1) == u'\n' ? 2 : 1;
        } else {
            if (c != original)
                return {};
            ++at;
        }
    }
    if (at != answer.size())
        return {};
    starts.append(at);
    return starts;
}

// What the agent put into the editor, as stored: the editor makes a line separator of Shift+Return and may take
// either separator from a paste, while an answer's line break is "\n".
QString typedText(QString text)
{
    for (QChar &c : text) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u'\n';
    }
    return text;
}

// The answer after an edit of the editor: the characters the edit changed come from the editor, everything around
// them stays as the answer held it, so text the agent did not touch is never rewritten.
QString editedAnswer(const QString &answer, const QString &before, const QList<qsizetype> &starts, const QString &after)
{
    if (starts.isEmpty())
        return typedText(after);
    const qsizetype limit = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < limit && before.at(prefix) == after.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < limit - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    return answer.left(starts.at(prefix)) + typedText(after.mid(prefix, after.size() - prefix - suffix))
        + answer.mid(starts.at(before.size() - suffix));
}

// A thin rounded outline around the multi-line editor.
class Outline : public QWidget {
public:
    explicit Outline(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PBXTheme::line.resolve(), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

const QStringList &oneLineKinds()
{
    static const QStringList kinds{QStringLiteral("text"), QStringLiteral("email"), QStringLiteral("tel"),
        QStringLiteral("number"), QStringLiteral("integer"), QStringLiteral("decimal"), QStringLiteral("date"),
        QStringLiteral("time"), QStringLiteral("datetime")};
    return kinds;
}

} // namespace

FieldView::Control FieldView::controlFor(const FormField &field)
{
    if (field.source && !field.source->isEmpty())
        return Control::platformFilled;
    const QString &kind = field.kind;
    if (kind == u"textarea")
        return Control::textArea;
    if (kind == u"select" || kind == u"radio")
        return Control::picker;
    if (kind == u"checkbox")
        return Control::checkbox;
    if (kind == u"multiselect")
        return Control::multipleChoice;
    if (kind == u"lookup" || kind == u"reference")
        return Control::catalogue;
    if (oneLineKinds().contains(kind))
        return Control::textField;
    return Control::webOnly;
}

QString FieldView::placeholderFor(const QString &kind)
{
    if (kind == u"date")
        return QStringLiteral("AAAA-MM-DD");
    if (kind == u"datetime")
        return QStringLiteral("AAAA-MM-DDTHH:mm");
    if (kind == u"time")
        return QStringLiteral("HH:mm");
    return QStringLiteral("Escribe aquí");
}

FieldView::FieldView(const FormField &field, PhoneModel &phone, QWidget *parent)
    : QWidget(parent)
    , m_field(field)
    , m_phone(phone)
    , m_control(controlFor(field))
    , m_label(new ThemedLabel(field.label, calloutSize, QFont::Medium, PBXTheme::ink, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    // The form's own texts wrap, and a word longer than the column breaks rather than widen the editor.
    m_label->setMaximumLines(kAllLines);
    column->addWidget(m_label);

    const auto info = [this, column](const QString &text, qreal size) {
        m_info = new ThemedLabel(text, size, QFont::Normal, PBXTheme::muted, this);
        m_info->setMaximumLines(kAllLines);
        column->addWidget(m_info);
    };

    switch (m_control) {
    case Control::platformFilled:
        info(QString(), calloutSize);
        m_info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        break;
    case Control::catalogue:
        info(QStringLiteral("Completa este catálogo o referencia en Tarnel"), captionSize);
        break;
    case Control::webOnly:
        info(QStringLiteral("Este campo se completa en Tarnel"), captionSize);
        break;
    case Control::textField:
        m_line = new QLineEdit(this);
        m_line->setPlaceholderText(placeholderFor(field.kind));
        m_line->setFont(PBXTheme::font(bodySize));
        // The editor would cut a longer answer (its default limit is 32,767 characters) and the next keystroke
        // would store what was left.
        m_line->setMaxLength(std::numeric_limits<int>::max());
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString &text) { write(text); });
        column->addWidget(m_line);
        break;
    case Control::textArea: {
        auto *outline = new Outline(this);
        auto *inset = new QVBoxLayout(outline);
        inset->setContentsMargins(4, 4, 4, 4);
        m_area = new QPlainTextEdit(outline);
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setFont(PBXTheme::font(bodySize));
        m_area->setMinimumHeight(90);
        passTabOn(m_area);
        inset->addWidget(m_area);
        connect(m_area, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_showing)
                areaEdited();
        });
        column->addWidget(outline);
        break;
    }
    case Control::picker:
        m_picker = new NamePicker(this);
        m_picker->setFont(PBXTheme::font(bodySize));
        m_picker->addItem(QStringLiteral("Seleccionar"), QString());
        for (const QString &option : field.options.value_or(QStringList()))
            m_picker->addItem(option, option);
        m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only the agent's choices are written, never the view's own selection of the stored answer.
        connect(
            m_picker, &QComboBox::activated, this, [this](int index) { write(m_picker->itemData(index).toString()); });
        column->addWidget(m_picker);
        break;
    case Control::checkbox:
        m_check = new QCheckBox(QStringLiteral("Sí"), this);
        m_check->setFont(PBXTheme::font(bodySize));
        connect(m_check, &QCheckBox::clicked, this,
            [this](bool ticked) { write(ticked ? QStringLiteral("true") : QStringLiteral("false")); });
        column->addWidget(m_check);
        break;
    case Control::multipleChoice:
        for (const QString &option : field.options.value_or(QStringList())) {
            auto *box = new NameCheckBox(this);
            setPlainButtonText(box, option);
            box->setFont(PBXTheme::font(bodySize));
            connect(box, &QCheckBox::clicked, this, [this, option](bool ticked) { toggleChoice(option, ticked); });
            m_choices.append(box);
            m_choiceOptions.append(option);
            column->addWidget(box);
        }
        break;
    }

    if (field.help && !field.help->isEmpty()) {
        m_help = new ThemedLabel(*field.help, captionSize, QFont::Normal, PBXTheme::muted, this);
        m_help->setMaximumLines(kAllLines);
        column->addWidget(m_help);
    }
}

QString FieldView::stored() const
{
    const std::optional<FormEntry> &entry = m_phone.entry.get();
    return entry ? entry->values.value(m_field.key) : QString();
}

void FieldView::write(const QString &answer)
{
    m_phone.setAnswer(m_field.key, answer);
}

void FieldView::toggleChoice(const QString &option, bool ticked)
{
    QStringList chosen = selections::read(stored());
    if (ticked) {
        bool present = false;
        for (const QString &item : std::as_const(chosen))
            present = present || sameAnswer(item, option);
        if (!present)
            chosen.append(option);
    } else {
        chosen.removeIf([&option](const QString &item) { return sameAnswer(item, option); });
    }
    write(selections::write(chosen));
}

void FieldView::present(const QMap<QString, QString> &answers, bool locked)
{
    const QString marked = m_field.markedLabel(answers);
    if (m_label->text() != marked)
        m_label->setText(marked);
    const QString answer = answers.value(m_field.key);

    m_showing = true;
    switch (m_control) {
    case Control::platformFilled: {
        const QString text = answer.isEmpty() ? QStringLiteral("Lo completa PBX al guardar") : answer;
        if (m_info->text() != text)
            m_info->setText(text);
        break;
    }
    case Control::textField:
        // Only a text that differs is put back, so the cursor stays where the agent is typing.
        if (m_line->text() != answer)
            m_line->setText(answer);
        m_line->setEnabled(!locked);
        break;
    case Control::textArea:
        if (answer != m_areaAnswer)
            showInArea(answer);
        m_area->setReadOnly(locked);
        m_area->setEnabled(!locked);
        break;
    case Control::picker: {
        // An answer that is none of the choices shows no choice and stays stored until the agent picks one.
        int index = -1;
        for (int i = 0; i < m_picker->count() && index < 0; ++i) {
            if (sameAnswer(m_picker->itemData(i).toString(), answer))
                index = i;
        }
        if (m_picker->currentIndex() != index)
            m_picker->setCurrentIndex(index);
        m_picker->setEnabled(!locked);
        break;
    }
    case Control::checkbox:
        m_check->setChecked(answer == u"true");
        m_check->setEnabled(!locked);
        break;
    case Control::multipleChoice: {
        const QStringList chosen = selections::read(answer);
        for (qsizetype i = 0; i < m_choices.size(); ++i) {
            QCheckBox *box = m_choices.at(i);
            bool ticked = false;
            for (const QString &item : chosen)
                ticked = ticked || sameAnswer(item, m_choiceOptions.at(i));
            box->setChecked(ticked);
            box->setEnabled(!locked);
        }
        break;
    }
    case Control::catalogue:
    case Control::webOnly:
        m_info->setEnabled(!locked);
        break;
    }
    m_showing = false;
}

void FieldView::showInArea(const QString &answer)
{
    // Another answer than the one shown (the platform's copy after a save): the agent's cursor and scroll stay put.
    const bool focused = m_area->hasFocus();
    // Plain positions: a cursor would follow the text being replaced.
    const int anchor = m_area->textCursor().anchor();
    const int position = m_area->textCursor().position();
    const int scroll = m_area->verticalScrollBar()->value();
    m_area->setPlainText(answer);
    m_areaAnswer = answer;
    m_areaShown = shownText(*m_area->document());
    m_areaStarts = shownStarts(answer, m_areaShown);
    if (focused) {
        const int end = int(m_areaShown.size());
        QTextCursor cursor(m_area->document());
        cursor.setPosition(std::min(anchor, end));
        cursor.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
        m_area->setTextCursor(cursor);
        m_area->verticalScrollBar()->setValue(scroll);
    }
}

void FieldView::areaEdited()
{
    const QString shown = shownText(*m_area->document());
    if (shown == m_areaShown)
        return; // a change of format only
    m_areaAnswer = editedAnswer(m_areaAnswer, m_areaShown, m_areaStarts, shown);
    m_areaShown = shown;
    m_areaStarts = shownStarts(m_areaAnswer, shown);
    write(m_areaAnswer);
}

QString FieldView::labelText() const
{
    return m_label->text();
}

QString FieldView::helpText() const
{
    return m_help ? m_help->text() : QString();
}

QString FieldView::infoText() const
{
    return m_info ? m_info->text() : QString();
}

} // namespace tarnel
