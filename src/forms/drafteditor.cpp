#include "forms/drafteditor.h"

#include "app/hairline.h"
#include "app/keyboard.h"
#include "app/namepicker.h"
#include "app/themedlabel.h"
#include "app/topbar.h"
#include "common/phoneerror.h"
#include "forms/fieldview.h"
#include "forms/formrow.h"
#include "forms/formworkspace.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

namespace {

const QString lawyerRole = QStringLiteral("lawyer");

// Everything the field views and the picker are built from, in one comparable text.
QString shapeOf(const FormSchema &schema)
{
    QString shape;
    const QChar unit(0x1F);
    const QChar record(0x1E);
    for (const FormField &f : schema.fields) {
        shape += f.key + unit + f.label + unit + f.kind + unit + f.source.value_or(QString()) + unit
            + f.help.value_or(QString()) + unit + (f.options ? f.options->join(unit) : QStringLiteral("-")) + record;
    }
    return shape;
}

} // namespace

DraftEditor::DraftEditor(PhoneModel &phone, PBXClient &pbx, FormWorkspace &page, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_page(page)
    , m_title(new ThemedLabel(QString(), 15, QFont::DemiBold, PBXTheme::ink))
    , m_close(new TopButton(QStringLiteral("Cerrar"), false))
    , m_link(new IconLabel(QStringLiteral("doc"), QString(), 10.5, QFont::Normal, PBXTheme::muted))
    , m_question(new QWidget)
    , m_discard(new TopButton(QStringLiteral("Descartar"), false))
    , m_keep(new TopButton(QStringLiteral("Conservar"), false))
    , m_pickerRow(new QWidget)
    , m_picker(new NamePicker)
    , m_legal(new IconLabel(QStringLiteral("lock"), QStringLiteral("La edición jurídica está disponible en Tarnel."),
          12, QFont::Normal, PBXTheme::ink))
    , m_fieldColumn(new QVBoxLayout)
    , m_continue(new TopButton(QStringLiteral("Continuar en Tarnel"), false))
    , m_status(new ThemedLabel(QString(), 10.5, QFont::Normal, PBXTheme::muted))
    , m_save(new TopButton(QStringLiteral("Guardar borrador"), true))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the form's name and "Cerrar", the call link, the module picker.
    auto *header = new QVBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(12);
    auto *top = new QHBoxLayout;
    // A long name takes two lines at most and ends in "…", whole in its tooltip.
    m_title->setMaximumLines(2);
    top->addWidget(m_title, 1, Qt::AlignTop);
    m_close->setObjectName(QStringLiteral("closeDraft"));
    top->addWidget(m_close, 0, Qt::AlignTop);
    header->addLayout(top);
    // Asked in place of a modal box: the answers stay on screen, and keeping them is the way back.
    auto *questionLine = new QHBoxLayout(m_question);
    questionLine->setContentsMargins(0, 0, 0, 0);
    auto *questionText
        = new ThemedLabel(QStringLiteral("El borrador tiene cambios sin guardar. ¿Cerrarlo y descartarlos?"), 12,
            QFont::Normal, PBXTheme::ink);
    questionText->setWordWrap(true);
    questionLine->addWidget(questionText, 1);
    m_discard->setObjectName(QStringLiteral("discardDraft"));
    m_keep->setObjectName(QStringLiteral("keepDraft"));
    questionLine->addWidget(m_keep, 0, Qt::AlignVCenter);
    questionLine->addWidget(m_discard, 0, Qt::AlignVCenter);
    m_question->hide();
    header->addWidget(m_question);
    header->addWidget(m_link);
    auto *pickerLine = new QHBoxLayout(m_pickerRow);
    pickerLine->setContentsMargins(0, 0, 0, 0);
    auto *pickerLabel = new ThemedLabel(QStringLiteral("Módulo"), 12, QFont::Normal, PBXTheme::ink);
    pickerLabel->setBuddy(m_picker);
    pickerLine->addWidget(pickerLabel);
    m_picker->setObjectName(QStringLiteral("modulePicker"));
    // As wide as its longest module where there is room.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerLine->addWidget(m_picker);
    pickerLine->addStretch(1);
    header->addWidget(m_pickerRow);
    column->addLayout(header);
    column->addWidget(new Hairline(Qt::Horizontal));

    // The fields.
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 24, 24, 24);
    bodyColumn->setSpacing(20);
    bodyColumn->addWidget(m_legal);
    m_fieldColumn->setContentsMargins(0, 0, 0, 0);
    m_fieldColumn->setSpacing(20);
    bodyColumn->addLayout(m_fieldColumn);
    auto *note = new ThemedLabel(QStringLiteral("Este cliente guarda borradores. Para completar catálogos, protocolos "
                                                "y registrar la atención, continúa en Tarnel."),
        10.5, QFont::Normal, PBXTheme::muted);
    note->setWordWrap(true);
    bodyColumn->addWidget(note);
    m_continue->setObjectName(QStringLiteral("continueInTarnel"));
    m_continue->setSymbol(QStringLiteral("arrow.up.right.square"));
    bodyColumn->addWidget(m_continue, 0, Qt::AlignLeft);
    bodyColumn->addStretch(1);
    QScrollArea *scroll = verticalScroll(body);
    column->addWidget(scroll, 1);
    column->addWidget(new Hairline(Qt::Horizontal));

    // Footer: the status line and the save button.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    m_status->setMaximumLines(3);
    footer->addWidget(m_status, 1, Qt::AlignVCenter);
    m_save->setObjectName(QStringLiteral("saveDraft"));
    footer->addWidget(m_save, 0, Qt::AlignVCenter);
    column->addLayout(footer);
    holdKeys(this);

    connect(m_close, &QAbstractButton::clicked, this, &DraftEditor::closeDraft);
    connect(m_keep, &QAbstractButton::clicked, this, [this] {
        m_question->hide();
        focusFirstStopWhenShown(m_close);
    });
    connect(m_discard, &QAbstractButton::clicked, this, [this] {
        if (m_phone.formBusy.get())
            return;
        m_question->hide();
        m_phone.discardForm();
        m_page.setModule(QString());
    });
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // The model's task runs on by itself; the title, status and enabling follow its published flags.
        QCoro::Task<> task = m_phone.saveForm();
        Q_UNUSED(task);
    });
    connect(m_continue, &QAbstractButton::clicked, this, &DraftEditor::continueInTarnel);
    connect(m_picker, &QComboBox::activated, this,
        [this](int index) { m_page.setModule(m_picker->itemData(index).toString()); });
    refresh();
}

void DraftEditor::rebuildFields()
{
    for (FieldView *view : std::as_const(m_fields)) {
        // Later: a rebuild may be asked for from inside a control's own signal.
        view->hide();
        view->deleteLater();
    }
    m_fields.clear();
    const std::optional<FormEntry> &entry = m_phone.entry.get();
    if (!entry)
        return;
    QWidget *previous = m_picker;
    for (const FormField &field : entry->schema.fields) {
        FieldView *view = m_page.fieldView(field, *entry);
        view->setObjectName(QStringLiteral("field:") + field.key);
        m_fieldColumn->addWidget(view);
        m_fields.append(view);
        // Made after the header and the footer, the fields would take their Tab turns after them: they go between.
        for (QWidget *control : view->findChildren<QWidget *>()) {
            if ((control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !control->focusProxy()) {
                setTabOrder(previous, control);
                previous = control;
            }
        }
    }
    setTabOrder(previous, m_continue);
    setTabOrder(m_continue, m_save);
}

void DraftEditor::refreshPicker(const QString &chosen)
{
    const std::optional<FormEntry> &entry = m_phone.entry.get();
    const bool hasModules = entry && entry->schema.modules && !entry->schema.modules->isEmpty();
    m_pickerRow->setVisible(hasModules);
    if (!hasModules)
        return;
    // "Todos los módulos" first, then the open modules in the schema's order.
    QStringList keys{QString()};
    QStringList titles{QStringLiteral("Todos los módulos")};
    for (const FormModule &module : *entry->schema.modules) {
        if (module.isOpen(entry->values)) {
            keys.append(module.key);
            titles.append(module.title);
        }
    }
    if (keys != m_pickerKeys || titles.size() != m_picker->count()) {
        m_picker->clear();
        for (qsizetype i = 0; i < keys.size(); ++i)
            m_picker->addItem(titles.at(i), keys.at(i));
        m_pickerKeys = keys;
    }
    // A stored choice that is no longer offered stays stored, shown as no choice.
    const int index = int(keys.indexOf(chosen));
    if (m_picker->currentIndex() != index)
        m_picker->setCurrentIndex(index);
}

void DraftEditor::refresh()
{
    const std::optional<FormEntry> &entry = m_phone.entry.get();
    if (!entry)
        return;
    const std::optional<PBXUser> &user = m_pbx.user.get();
    const bool lawyer = user && user->role == lawyerRole;
    const bool legalOnly = entry->legalOnly.value_or(false);
    const bool busy = m_phone.formBusy.get();
    const bool legalLock = legalOnly || lawyer;
    const bool saveLock = busy || legalOnly || !user || lawyer;

    if (m_title->text() != entry->schema.name)
        m_title->setText(entry->schema.name);
    // Unsaved answers do not hold the draft open: a save the platform refuses (the module switched off, the
    // session gone) would leave the agent nowhere to go. Closing them asks first.
    m_close->setEnabled(!busy);
    if (busy || !m_phone.formDirty.get())
        m_question->hide();
    if (entry->callId.isEmpty())
        m_link->set(QStringLiteral("doc"), QStringLiteral("Borrador sin llamada vinculada"));
    else
        m_link->set(QStringLiteral("link"), QStringLiteral("Borrador vinculado a la llamada de PBX"));

    const QString chosen = m_page.module();
    refreshPicker(chosen);
    m_legal->setVisible(legalLock);

    const QString shape = shapeOf(entry->schema);
    if (shape != m_shape || m_fields.size() != entry->schema.fields.size()) {
        m_shape = shape;
        rebuildFields();
    }
    const bool locked = legalLock || busy;
    for (FieldView *view : std::as_const(m_fields)) {
        const FormField &field = view->field();
        const bool listed = field.visible(entry->values, entry->schema) && (chosen.isEmpty() || field.module == chosen);
        if (listed)
            view->present(entry->values, locked);
        if (view->isVisibleTo(this) != listed)
            view->setVisible(listed);
    }

    // The editor's keys start on its first listed field; a control that goes (a save at work) leaves them in it.
    const QList<FieldView *> listed = listedFields();
    setFocusHome(this, listed.isEmpty() ? nullptr : listed.first());

    const QString status = m_phone.formStatus.get();
    m_status->setText(status.isEmpty() ? QStringLiteral("Borrador de atención") : status);
    m_save->setText(busy ? QStringLiteral("Guardando…") : QStringLiteral("Guardar borrador"));
    m_save->setEnabled(!saveLock);
}

void DraftEditor::closeDraft()
{
    if (m_phone.formBusy.get())
        return;
    if (m_phone.formDirty.get()) {
        m_question->show();
        focusFirstStopWhenShown(m_keep);
        return;
    }
    m_phone.closeForm();
    m_page.setModule(QString());
}

bool DraftEditor::asksToDiscard() const
{
    return m_question->isVisibleTo(this);
}

void DraftEditor::continueInTarnel()
{
    // Only the validated origin is opened: scheme, host and port, never a path or a query.
    QUrl origin;
    try {
        origin = PBXClient::validatedBase(m_pbx.baseURL.get());
    } catch (const PhoneError &) {
        return;
    }
    QUrl url;
    url.setScheme(origin.scheme());
    url.setHost(origin.host());
    url.setPort(origin.port());
    if (!url.isValid() || url.host().isEmpty())
        return;
    FormWorkspace::openURL(url);
}

QString DraftEditor::title() const
{
    return m_title->text();
}

QString DraftEditor::linkText() const
{
    return m_link->text();
}

QString DraftEditor::linkIcon() const
{
    return m_link->icon();
}

QString DraftEditor::statusText() const
{
    return m_status->text();
}

bool DraftEditor::showsLegalNotice() const
{
    return m_legal->isVisibleTo(this);
}

QList<FieldView *> DraftEditor::listedFields() const
{
    QList<FieldView *> listed;
    for (FieldView *view : m_fields) {
        if (view->isVisibleTo(this))
            listed.append(view);
    }
    return listed;
}

FieldView *DraftEditor::fieldView(const QString &key) const
{
    for (FieldView *view : m_fields) {
        if (view->field().key == key)
            return view;
    }
    return nullptr;
}

} // namespace tarnel
