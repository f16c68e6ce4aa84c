/*
 * Builds the sheet for text size, microphone processing, ringtone and the SIP line, and passes
 * each edit on as it is made. The first three are stored at once; the line's fields go into the
 * phone model through editLine() and wait there for save(). Data runs in a loop: a signal that
 * answers to the user alone changes the model, the model's subscriptions call refresh(), and
 * refresh() brings the widgets in line without setting off those signals again. done() guards the
 * way out: while the line has edits not stored, it keeps the sheet open and asks what to do with
 * them.
 */
#include "account/accountsettings.h"

#include "account/accountkit.h"
#include "app/focusring.h"
#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/slimscrollbar.h"
#include "app/textscalesetting.h"
#include "app/themedlabel.h"
#include "app/websegmented.h"
#include "phone/phonemodel.h"
#include "phone/ringer.h"
#include "phone/ringtonechoice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

const QString voiceProcessingKey = QStringLiteral("pbxVoiceProcessing");
// Written when the user picks a ringtone and read back by preview(), so both must use the same
// key.
const QString ringtoneKey = QStringLiteral("pbxRingtone");

// The system's red of the failure line (not a theme token).
const QColor failureRed(0xFF, 0x3B, 0x30);

// Whole numbers as the user's locale writes them, never with a thousands separator.
QLocale numberLocale()
{
    QLocale locale;
    // One option is for writing, the other for reading: 5060 is shown without a separator, and a
    // typed "5.060" is refused where the point groups thousands.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

ThemedLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, 11, QFont::Normal, PBXTheme::muted, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The scale is also the value of its segment, so the stored scale selects the segment and a click
// hands the scale back.
QList<AccountSettings::TextSize> AccountSettings::textSizes()
{
    return {{QStringLiteral("Normal"), 1.0}, {QStringLiteral("Grande"), 1.12}, {QStringLiteral("Más grande"), 1.25},
        {QStringLiteral("Máximo"), 1.4}};
}

AccountSettings::AccountSettings(PhoneModel &phone, QWidget *parent)
    : Sheet(QStringLiteral("Tu línea SIP"), 650, parent)
    , m_phone(phone)
    , m_textSize(new WebSegmented(this))
    , m_voiceProcessing(new QCheckBox(QStringLiteral("Supresión de ruido y eco del micrófono (recomendado)"), this))
    , m_ringtone(new QComboBox(this))
    , m_preview(new QPushButton(QStringLiteral("Probar"), this))
{
    new FocusRing(this);
    // No taller than the window it covers (the form scrolls inside), so that its buttons stay on a small screen.
    const int room = parent ? parent->window()->height() - 24 : screen()->availableGeometry().height() - 64;
    // A window 700 high gives 676. One of 400 gives 376, raised to 420, and one of 900 gives 876,
    // cut to 750.
    setFixedHeight(std::clamp(room, 420, 750));
    QVBoxLayout *column = content();

    // Text size: stored at once; the window rebuilds its content for it while this sheet stays open.
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(10);
    sizeRow->addWidget(new ThemedLabel(QStringLiteral("Tamaño del texto"), 13, QFont::DemiBold, PBXTheme::ink, this));
    QList<WebSegmented::Item> items;
    for (const TextSize &size : textSizes())
        items.append({size.scale, size.label});
    m_textSize->setItems(items);
    m_textSize->setSelection(TextScaleSetting::stored());
    m_textSize->setFixedWidth(360);
    // The control reports the choice, and the handler sets the selection itself before it stores
    // the scale.
    connect(m_textSize, &WebSegmented::selectionWritten, this, [this](const QVariant &value) {
        m_textSize->setSelection(value);
        TextScaleSetting::shared().set(value.toDouble());
    });
    sizeRow->addWidget(m_textSize);
    sizeRow->addStretch(1);
    column->addLayout(sizeRow);

    auto *voiceRow = new QHBoxLayout;
    voiceRow->setSpacing(10);
    m_voiceProcessing->setFont(PBXTheme::font(13, QFont::DemiBold));
    // Set before the connection below is made, since toggled also answers to code and would write
    // the setting just by opening the sheet.
    m_voiceProcessing->setChecked(SIPProfile::voiceProcessingPreference());
    connect(
        m_voiceProcessing, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(voiceProcessingKey, on); });
    voiceRow->addWidget(m_voiceProcessing);
    voiceRow->addWidget(caption(QStringLiteral("Se aplica al conectar la línea"), this));
    voiceRow->addStretch(1);
    column->addLayout(voiceRow);

    auto *ringRow = new QHBoxLayout;
    ringRow->setSpacing(10);
    ringRow->addWidget(new ThemedLabel(QStringLiteral("Tono de llamada"), 13, QFont::DemiBold, PBXTheme::ink, this));
    for (const RingtoneChoice choice : RingtoneChoice::allCases())
        m_ringtone->addItem(choice.title(), choice.rawValue());
    m_ringtone->setCurrentIndex(m_ringtone->findData(RingtoneChoice::current().rawValue()));
    m_ringtone->setFixedWidth(200);
    // `activated` answers to a choice by the user, not to setCurrentIndex(), so filling the box
    // stores nothing.
    connect(m_ringtone, &QComboBox::activated, this,
        [this](int index) { QSettings().setValue(ringtoneKey, m_ringtone->itemData(index)); });
    ringRow->addWidget(m_ringtone);
    // An auto-default button takes Enter over while it has the focus; Enter is meant for the
    // default button, m_save.
    m_preview->setAutoDefault(false);
    setGlyphIcon(m_preview, QStringLiteral("speaker.wave.2"), PBXTheme::ink, 13);
    connect(m_preview, &QPushButton::clicked, this, &AccountSettings::preview);
    ringRow->addWidget(m_preview);
    ringRow->addStretch(1);
    column->addLayout(ringRow);

    column->addWidget(
        caption(QStringLiteral("Usa la cuenta de tu operador o importa tu extensión desde Tarnel."), this));

    // The line form, scrolled inside the fixed sheet.
    auto *scroll = new QScrollArea(this);
    scrollByItsControls(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    // The kit's bar: the toolkit's draws its thumb lighter than its track, which then reads as a thumb moving the
    // other way.
    useSlimScrollBars(scroll);
    // The whole line form hangs on this one widget, so refresh() can disable it in a single call
    // while the scroll area around it still scrolls.
    m_form = new QWidget;
    auto *form = new QFormLayout(m_form);
    form->setContentsMargins(14, 12, 14, 12);
    form->setVerticalSpacing(8);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_label = new QLineEdit(m_form);
    // The name goes into the profile without prepareManualIdentityChange(), unlike the fields that
    // pass through manual(). textEdited isn't emitted by setText(), so refresh() can fill the
    // field without causing an edit.
    connect(m_label, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_phone.editLine([&] { m_phone.profile.modify([&](SIPProfile &line) { line.label = text; }); });
    });
    form->addRow(QStringLiteral("Nombre de la línea"), m_label);
    m_host = textRow(&SIPProfile::host);
    form->addRow(QStringLiteral("Dominio o IP"), m_host);
    m_port = numberRow(&SIPProfile::port);
    form->addRow(QStringLiteral("Puerto del servidor"), m_port);
    m_transport = new QComboBox(m_form);
    m_transport->addItem(QStringLiteral("UDP"), QStringLiteral("udp"));
    m_transport->addItem(QStringLiteral("TCP"), QStringLiteral("tcp"));
    m_transport->addItem(QStringLiteral("TLS"), QStringLiteral("tls"));
    // The item's data, not its shown text, is what goes into the profile and what refresh() looks
    // up again.
    connect(m_transport, &QComboBox::activated, this,
        [this](int index) { manual(&SIPProfile::transport, m_transport->itemData(index).toString()); });
    form->addRow(QStringLiteral("Transporte"), m_transport);
    m_username = textRow(&SIPProfile::username);
    form->addRow(QStringLiteral("Usuario / extensión"), m_username);
    m_authUser = textRow(&SIPProfile::authUser, QStringLiteral("El mismo usuario, si se deja vacío"));
    form->addRow(QStringLiteral("Usuario de autenticación"), m_authUser);
    m_password = new AccountSecretField(m_form);
    m_password->setFramed();
    // The password is a value of its own in the phone model, beside the profile. It still goes
    // through editLine(), so it counts as an edit of the line.
    connect(m_password, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_phone.editLine([&] { m_phone.password.set(text); }); });
    form->addRow(QStringLiteral("Contraseña SIP"), m_password);
    m_proxy = textRow(&SIPProfile::proxy, QStringLiteral("sip:proxy.operador.com:5060"));
    form->addRow(QStringLiteral("Proxy saliente"), m_proxy);
    m_nat = new QComboBox(m_form);
    m_nat->addItem(QStringLiteral("Automático del proveedor / red local"), QStringLiteral("none"));
    m_nat->addItem(QStringLiteral("STUN"), QStringLiteral("stun"));
    m_nat->addItem(QStringLiteral("ICE"), QStringLiteral("ice"));
    connect(m_nat, &QComboBox::activated, this,
        [this](int index) { manual(&SIPProfile::nat, m_nat->itemData(index).toString()); });
    form->addRow(QStringLiteral("Recorrido NAT"), m_nat);
    m_stun = textRow(&SIPProfile::stun, QStringLiteral("stun:servidor:3478"));
    form->addRow(QStringLiteral("Servidor STUN"), m_stun);
    m_srtp = new QCheckBox(QStringLiteral("Exigir audio SRTP (SDES sobre TLS)"), m_form);
    // `clicked`, not `toggled`: refresh() calls setChecked(), which emits the latter and would
    // come back as an edit.
    connect(m_srtp, &QCheckBox::clicked, this, [this](bool on) { manual(&SIPProfile::srtp, on); });
    form->addRow(m_srtp);

    m_portsToggle = new QToolButton(m_form);
    m_portsToggle->setText(QStringLiteral("Puertos locales"));
    m_portsToggle->setCheckable(true);
    m_portsToggle->setChecked(false);
    m_portsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_portsToggle->setArrowType(Qt::RightArrow);
    m_portsToggle->setAutoRaise(true);
    form->addRow(m_portsToggle);
    // The three port rows sit in a widget of their own, so that one setVisible() folds them all
    // away.
    m_ports = new QWidget(m_form);
    auto *ports = new QFormLayout(m_ports);
    ports->setContentsMargins(18, 0, 0, 0);
    m_localPort = numberRow(&SIPProfile::localPort);
    ports->addRow(QStringLiteral("Puerto SIP local (0 = automático)"), m_localPort);
    m_rtpMin = numberRow(&SIPProfile::rtpMin);
    ports->addRow(QStringLiteral("RTP desde"), m_rtpMin);
    m_rtpMax = numberRow(&SIPProfile::rtpMax);
    ports->addRow(QStringLiteral("RTP hasta"), m_rtpMax);
    m_ports->setVisible(false);
    form->addRow(m_ports);
    connect(m_portsToggle, &QToolButton::toggled, this, [this](bool open) {
        m_portsToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_ports->setVisible(open);
    });
    scroll->setWidget(m_form);
    column->addWidget(scroll, 1);

    m_running = new QLabel(QStringLiteral("Desconecta la línea para editar la configuración."), this);
    m_running->setFont(PBXTheme::font(12));
    m_running->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_running);
    m_failureLine = new QLabel(this);
    m_failureLine->setTextFormat(Qt::PlainText);
    m_failureLine->setWordWrap(true);
    m_failureLine->setFont(PBXTheme::font(12));
    QPalette red = m_failureLine->palette();
    red.setColor(QPalette::WindowText, failureRed);
    m_failureLine->setPalette(red);
    column->addWidget(m_failureLine);

    // Asked in place when the sheet is left with edits not stored.
    m_leaveQuestion = new QWidget(this);
    auto *questionLine = new QHBoxLayout(m_leaveQuestion);
    questionLine->setContentsMargins(0, 0, 0, 0);
    questionLine->setSpacing(10);
    auto *questionText
        = new ThemedLabel(QStringLiteral("Tu línea tiene cambios sin guardar. ¿Conservarlos o descartarlos?"), 12,
            QFont::Normal, PBXTheme::ink, m_leaveQuestion);
    questionText->setWordWrap(true);
    questionLine->addWidget(questionText, 1);
    m_keep = button(QStringLiteral("Conservar"), false, m_leaveQuestion);
    m_keep->setObjectName(QStringLiteral("keepLine"));
    connect(m_keep, &QAbstractButton::clicked, this, &AccountSettings::leaveKeepingEdits);
    questionLine->addWidget(m_keep, 0, Qt::AlignVCenter);
    m_discard = button(QStringLiteral("Descartar"), false, m_leaveQuestion);
    m_discard->setObjectName(QStringLiteral("discardLine"));
    // The edits must be gone before accept(), which leads to done(): with edits still pending it
    // would ask again instead of closing.
    connect(m_discard, &QAbstractButton::clicked, this, [this] {
        m_phone.discardLineEdits();
        accept();
    });
    questionLine->addWidget(m_discard, 0, Qt::AlignVCenter);
    m_leaveQuestion->hide();
    column->addWidget(m_leaveQuestion);

    auto *footer = new QHBoxLayout;
    auto *protectedNote = caption(QStringLiteral("Contraseña protegida en el llavero del sistema"), this);
    protectedNote->setWordWrap(false);
    footer->setSpacing(6);
    footer->addWidget(new GlyphView(QStringLiteral("lock.shield"), 11, QFont::Normal, PBXTheme::muted, this));
    footer->addWidget(protectedNote);
    footer->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Guardar cuenta"), this);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &AccountSettings::save);
    footer->addWidget(m_save);
    column->addLayout(footer);

    // "Listo" sits in the header: it comes first, as it reads.
    QWidget::setTabOrder(doneButton(), m_voiceProcessing);
    QWidget::setTabOrder(m_voiceProcessing, m_ringtone);
    QWidget::setTabOrder(m_ringtone, m_preview);
    // refresh() touches widgets from the whole sheet, so the subscriptions come after the last of
    // them is built. The call at the end fills the form for the first time.
    m_phone.profile.subscribe(this, [this] { refresh(); });
    m_phone.password.subscribe(this, [this] { refresh(); });
    m_phone.engineRunning.subscribe(this, [this] { refresh(); });
    refresh();
}

// Common path of the fields that make up the line's connection: text, numbers, transport, NAT and
// SRTP. An unchanged value stops at once, or typing the same number in another form would count as
// an edit. The preparation comes before the new value is written, and both happen inside one
// editLine().
template <typename T> void AccountSettings::manual(T SIPProfile::*field, const T &value)
{
    if (m_phone.profile.get().*field == value)
        return;
    m_phone.editLine([&] {
        m_phone.prepareManualIdentityChange();
        m_phone.profile.modify([&](SIPProfile &line) { line.*field = value; });
    });
}

// Returning without Sheet::done() is what keeps the sheet open. The focus moves to the keep
// button, so the question can be answered from the keyboard.
void AccountSettings::done(int result)
{
    // The line's edits outlive the sheet in the phone model, where they hold off signing out and quitting until
    // stored: leaving with edits not stored asks whether to keep them for later or put the stored line back.
    if (m_phone.lineEdited() && !m_leaving) {
        m_leaveQuestion->show();
        m_keep->setFocus();
        return;
    }
    Sheet::done(result);
}

void AccountSettings::leaveKeepingEdits()
{
    // Lets the next pass through done() go by although lineEdited() still holds; the edits stay in
    // the phone model.
    m_leaving = true;
    accept();
}

// Makes a field bound to one member of the profile in both directions: typing goes through
// manual(), and a refresher kept in m_fieldRefreshers brings the value back.
QLineEdit *AccountSettings::textRow(QString SIPProfile::*field, const QString &placeholder)
{
    auto *edit = new QLineEdit(m_form);
    edit->setPlaceholderText(placeholder);
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) { manual(field, text); });
    m_fieldRefreshers.append([this, edit, field] {
        const QString &value = m_phone.profile.get().*field;
        // Typing changes the profile, which calls refresh() while the user is still in the field.
        // Setting an equal text again would send the cursor to the end after each key.
        if (edit->text() != value)
            edit->setText(value);
    });
    return edit;
}

// Like textRow(), but with text that may for a while be no number. With 5060 stored, clearing the
// field leaves 5060 in the profile, and typing "5061" passes through 5, 50 and 506 on its way.
QLineEdit *AccountSettings::numberRow(qint64 SIPProfile::*field)
{
    auto *edit = new QLineEdit(m_form);
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        bool ok = false;
        const qint64 value = numberLocale().toLongLong(text.trimmed(), &ok);
        // Text that is no whole number leaves the value as it was.
        if (ok)
            manual(field, value);
    });
    // Once the user leaves the field it shows the value again.
    connect(edit, &QLineEdit::editingFinished, this,
        [this, edit, field] { edit->setText(numberLocale().toString(m_phone.profile.get().*field)); });
    // Compares numbers, not texts, so "05060" stays as typed while the value is 5060. Text that
    // can't be read is replaced as soon as something else causes a refresh.
    m_fieldRefreshers.append([this, edit, field] {
        const qint64 value = m_phone.profile.get().*field;
        bool ok = false;
        const qint64 shown = numberLocale().toLongLong(edit->text().trimmed(), &ok);
        if (!ok || shown != value)
            edit->setText(numberLocale().toString(value));
    });
    return edit;
}

// A PhoneError keeps the sheet open with its message in m_failure, which refresh() shows. After a
// success the old message is cleared and the sheet closes by way of done(), which still asks if
// the model reports edits.
void AccountSettings::save()
{
    try {
        m_phone.saveProfile();
    } catch (const PhoneError &e) {
        m_failure = e.message();
        refresh();
        return;
    }
    m_failure.clear();
    accept();
}

// Plays the stored choice rather than asking the box; the two agree because a pick is stored at
// once. With nothing stored, or a value that fits no ringtone, it falls back to `antiguo`.
// m_ringer, when set, takes the place of the shared ringer.
void AccountSettings::preview()
{
    const std::optional<RingtoneChoice> choice
        = RingtoneChoice::fromRawValue(QSettings().value(ringtoneKey).toString());
    Ringer &ringer = m_ringer ? *m_ringer : Ringer::shared();
    ringer.preview(choice.value_or(RingtoneChoice::antiguo));
}

// Safe to call at any time after construction: it reads the model and m_failure and writes to the
// widgets alone. Texts are set just when they differ, to spare the cursor of the field being typed
// in.
void AccountSettings::refresh()
{
    const SIPProfile &line = m_phone.profile.get();
    if (m_label->text() != line.label)
        m_label->setText(line.label);
    for (const auto &refreshField : std::as_const(m_fieldRefreshers))
        refreshField();
    // A value without an entry gives the index -1, which leaves the box with nothing selected and
    // the profile as it was.
    m_transport->setCurrentIndex(m_transport->findData(line.transport));
    m_nat->setCurrentIndex(m_nat->findData(line.nat));
    m_srtp->setChecked(line.srtp);
    // By way of setSecret(), so a password that comes from the model doesn't enter the undo
    // history either.
    if (m_password->text() != m_phone.password.get())
        m_password->setSecret(m_phone.password.get());

    // A running engine locks the form and the save button together and shows the line that says
    // why. Text size, microphone processing and ringtone lie outside the form and stay usable.
    const bool running = m_phone.engineRunning.get();
    m_form->setEnabled(!running);
    m_save->setEnabled(!running);
    m_running->setVisible(running);
    m_failureLine->setText(m_failure);
    m_failureLine->setVisible(!m_failure.isEmpty());
}

} // namespace tarnel
