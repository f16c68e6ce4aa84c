/*
 * Lets the agent find, pick or register the caller's patient and choose what the call is about,
 * then hands the patient on or registers the call. User actions and the coroutines that ask the
 * platform change the members, then call `render`, which redraws from them and reports the patient
 * on screen to the shell. `m_run` numbers the searches, picks and cancellations, so an answer
 * overtaken by a newer one does not take over the screen. Results leave through the callbacks, and
 * those that may replace the step go through `defer`. A patient must be looked up before `submit`
 * saves or registers anything.
 */
#include "wizard/patientstep.h"

#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/reveal.h"
#include "app/themedlabel.h"
#include "app/tightlayout.h"
#include "common/attempt.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "platform/pbxstatuserror.h"
#include "wizard/wizcontrols.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"
#include "wizard/wiztyp.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// These codes are sent to the platform as they stand and are also compared with `m_typification`,
// so a changed spelling alters both the record and the branches taken.
const QString cancellation = QStringLiteral("cancellation");
const QString scheduledInfo = QStringLiteral("scheduled_info");
const QString generalInfo = QStringLiteral("general_info");
const QString systemFailure = QStringLiteral("system_failure");

// Compares digits only, from the end, so a stored "+57 300 123 4567" matches the tail "3001234567"
// in spite of its prefix and spaces. An empty tail would match anyone with a phone, since every
// string ends with the empty one; callers must rule it out first.
bool matchesTail(const WizPatient &patient, const QString &tail)
{
    for (const WizPhone &phone : patient.phones) {
        if (PatientStepView::digitsOf(phone.phone).endsWith(tail))
            return true;
    }
    return false;
}

// Keeps the platform's order. It repeats the tail test here because the same platform search also
// serves documents, and a number can be found in a field other than a phone.
QList<WizPatient> matching(const QList<WizPatient> &patients, const QString &tail)
{
    QList<WizPatient> kept;
    for (const WizPatient &p : patients) {
        if (matchesTail(p, tail))
            kept << p;
    }
    return kept;
}

ThemedLabel *text(
    const QString &value, qreal size, QFont::Weight weight, std::optional<ThemeColor> color, QWidget *parent)
{
    auto *label = new ThemedLabel(value, size, weight, color, parent);
    label->setWordWrap(true);
    return label;
}

// A symbol in the accent colour on a faint accent circle.
class Badge : public QWidget {
public:
    Badge(const QString &name, int side, qreal size, QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(side, side);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new GlyphView(name, size, QFont::Normal, PBXTheme::accent, this), 0, Qt::AlignCenter);
    }

protected:
    // The brush colour is resolved at each paint, so a repaint after a change of appearance picks
    // up the new colour without any stored state.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::accentBG.resolve());
        painter.drawEllipse(rect());
    }
};

// A plain button around a row of widgets: the row draws itself, the kit's ring goes around the button.
class RowButton : public WizPlainButton {
public:
    using WizPlainButton::WizPlainButton;

protected:
    // Draws nothing on purpose: the avatar and labels placed inside the button are child widgets
    // that paint themselves, and the base button's own drawing would add to them.
    void paintEvent(QPaintEvent *) override { }
};

// A typification's body; the platform call drops the keys without a value (no appointment, no call...).
QJsonObject typificationBody(const QString &kind, const QString &patientID, const QString &appointmentID,
    const QString &notes, const QString &callID, const QString &callerPhone)
{
    // The patient, notes and call values go in even when empty; `log` passes an empty patient id
    // for a call without a patient. The appointment is added only when there is one, which here is
    // the case of a cancelled booking.
    QJsonObject body{
        {QStringLiteral("typification"), kind},
        {QStringLiteral("patientId"), patientID},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("callId"), callID},
        {QStringLiteral("callerPhone"), callerPhone},
    };
    if (!appointmentID.isEmpty())
        body.insert(QStringLiteral("appointmentId"), appointmentID);
    return body;
}

QMap<QString, QString> cancelReason()
{
    return {{QStringLiteral("reason"), QStringLiteral("Cancelada por el paciente en llamada")}};
}

} // namespace

// The common form for comparing documents and phones: "1.234-567" and "1234567" both give
// "1234567". It walks whole code points instead of UTF-16 units, so a number character stored as a
// surrogate pair is kept in one piece.
QString PatientStepView::digitsOf(const QString &text)
{
    QString kept;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isNumber(c))
            kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

// Builds the fixed widgets empty, seeds the members, and leaves the texts to the first `render`.
// The parts that come and go (owner note, cards) get only a slot layout here, which keeps their
// place in the column whenever they are rebuilt.
PatientStepView::PatientStepView(PBXClient &pbx, QString callPhone, QString callId, QString identification,
    QString reason, std::optional<std::pair<WizPatient, QList<WizBooking>>> initial, Callbacks callbacks,
    QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_callPhone(std::move(callPhone))
    , m_callId(std::move(callId))
    , m_identification(std::move(identification))
    , m_reason(std::move(reason))
    , m_initial(std::move(initial))
    , m_callbacks(std::move(callbacks))
{
    auto *layout = tightColumn(this, 14);
    m_errorLine = plainTextLabel(QString(), this);
    m_errorLine->setObjectName(QStringLiteral("stepError"));
    m_errorLine->setFont(PBXTheme::font(13));
    m_errorLine->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_errorLine);
    m_ivrRow = new QWidget(this);
    auto *ivr = new QHBoxLayout(m_ivrRow);
    ivr->setContentsMargins(0, 0, 0, 0);
    ivr->setSpacing(6);
    m_ivrIcon = new GlyphView(QStringLiteral("person.text.rectangle"), 12, QFont::Medium, PBXTheme::info, m_ivrRow);
    m_ivrIcon->setObjectName(QStringLiteral("ivrIcon"));
    ivr->addWidget(m_ivrIcon);
    m_ivrText = new ThemedLabel(QString(), 12, QFont::Medium, PBXTheme::info, m_ivrRow);
    m_ivrText->setTextFormat(Qt::RichText);
    ivr->addWidget(m_ivrText, 1);
    layout->addWidget(m_ivrRow);
    m_ownerSlot = new QVBoxLayout;
    m_ownerSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_ownerSlot);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    WizMenu::Options types;
    QHash<QString, QString> typeNames;
    for (const auto &entry : WizText::documentTypes()) {
        types.append({entry.first, entry.first});
        typeNames.insert(entry.first, WizText::docName(entry.first));
    }
    m_typeMenu = new WizMenu(QString(), types, m_documentType, this);
    m_typeMenu->setOptionTips(typeNames);
    m_typeMenu->setFixedWidth(78);
    // The menu goes without its caption: the row's placeholder and caption line say what it is.
    for (ThemedLabel *caption : m_typeMenu->findChildren<ThemedLabel *>()) {
        if (caption->text().isEmpty())
            caption->hide();
    }
    connect(m_typeMenu, &WizMenu::selectionChanged, this, [this](const QString &code) { chooseDocumentType(code); });
    row->addWidget(m_typeMenu, 0, Qt::AlignBottom);
    m_docField = new QLineEdit(this);
    m_docField->setPlaceholderText(QStringLiteral("Número de identificación"));
    m_docField->setAccessibleName(QStringLiteral("Número de identificación"));
    m_docField->setFont(PBXTheme::font(15));
    m_docField->setFixedHeight(40);
    m_docField->setTextMargins(12, 0, 12, 0);
    // The field stands on a card of its own: card fill, hairline border, rounded corners.
    const auto styleDocField = [this] {
        // A style sheet holds fixed colour names, so it has to be written again when the
        // appearance changes; the connection below does that.
        m_docField->setStyleSheet(
            QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 9px; }")
                .arg(PBXTheme::card.resolve().name(), PBXTheme::line.resolve().name()));
    };
    styleDocField();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, m_docField, styleDocField);
    // `textEdited` fires for the user's typing only. With `textChanged`, the `setText` calls in
    // `render` and `apply` would come back here as if the agent had typed.
    connect(m_docField, &QLineEdit::textEdited, this, [this](const QString &value) { typeDocument(value); });
    connect(m_docField, &QLineEdit::returnPressed, this, [this] { press(); });
    row->addWidget(m_docField, 1);
    m_searchButton = new WizButton(
        QStringLiteral("Buscar"), true, [this] { press(); }, this);
    row->addWidget(m_searchButton);
    layout->addLayout(row);
    m_caption = text(QString(), 11, QFont::Normal, PBXTheme::muted, this);
    layout->addWidget(m_caption);
    m_dynamicSlot = new QVBoxLayout;
    m_dynamicSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_dynamicSlot);
    layout->addStretch(1);

    // Seeding, as the step first appears.
    if (!m_initial) {
        // Without a patient to start from, the new patient's phone starts as the caller's number
        // and the document as what the caller keyed in, if that holds a digit. Focus is only asked
        // for here; the widget is not shown yet, so `showEvent` gives it.
        m_phoneNumber = m_callPhone;
        m_focused = true;
        if (!digitsOf(m_identification).isEmpty())
            m_document = m_identification;
    } else {
        const WizPatient &p = m_initial->first;
        m_document = p.documentNumber;
        m_documentType = p.documentType;
        // The lookup is filled as if a search had just succeeded, so `searched` is true from the
        // first drawing and the patient's card appears without asking the platform.
        m_lookup = Lookup{digitsOf(p.documentNumber), p};
        m_bookings = m_initial->second;
        m_phoneNumber = p.phones.isEmpty() ? m_callPhone : p.phones.first().phone;
    }
    // Remembers the number the step itself filled in. `phoneTyped` compares against it, so a
    // seeded number does not count as unsaved work.
    m_phoneSeed = m_phoneNumber;
    // A reason such as "Cancelar cita" starts the step on a cancellation. The member is set
    // directly because the drawing and the draft report follow right below.
    if (m_reason.contains(QStringLiteral("cancel"), Qt::CaseInsensitive))
        m_typification = cancellation;
    render();
    reportDraft();
    // A QCoro task runs at once up to its first wait, so this comes after the seeding. The two
    // tasks share the work by the identification: with digits in it the document is searched and
    // the phone only looks for other owners; without them the phone is used to find the patient.
    detach(autoSearch());
    detach(phoneTask());
}

// The request for focus is used up by the first show, so showing the step again later does not
// pull the cursor away from where the agent was.
void PatientStepView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_focused) {
        m_focused = false;
        m_docField->setFocus(Qt::OtherFocusReason);
    }
}

// Changing the number makes the guards of a phone lookup still under way stale, so its answer is
// dropped and the new lookup takes its place. The number in the phone field is not replaced here;
// `phoneHint` tells when it differs from the caller's.
void PatientStepView::setCallPhone(const QString &phone)
{
    if (phone == m_callPhone)
        return;
    m_callPhone = phone;
    render();
    detach(phoneTask());
}

// The identification can arrive after the step was built. `autoSearch` decides whether it may fill
// the field: it does so only while no digits have been typed.
void PatientStepView::setIdentification(const QString &identification)
{
    if (identification == m_identification)
        return;
    m_identification = identification;
    render();
    detach(autoSearch());
}

void PatientStepView::setReason(const QString &reason)
{
    if (reason == m_reason)
        return;
    m_reason = reason;
    // Only the starting kind gives way to a late reason; once the kind is another one, the agent's
    // choice stands.
    if (m_reason.contains(QStringLiteral("cancel"), Qt::CaseInsensitive)
        && m_typification == WizTyp::appointmentRequest)
        setTypification(cancellation);
}

// ---- Derived values

bool PatientStepView::searched() const
{
    // A lookup counts only for the digits it was made for. After finding "1234567", typing
    // "12345678" makes this false and deleting the last digit makes it true again, without a new
    // search. When it is true `m_lookup` has a value, and other methods dereference it on that
    // ground.
    return m_lookup && m_lookup->document == digits();
}

QList<WizPatient> PatientStepView::otherOwners() const
{
    // One match empties the whole list: if the typed document belongs to any owner of the number,
    // that owner may well be the caller and there is nothing to warn about.
    const QString typed = digits();
    for (const WizPatient &p : m_phoneOwners) {
        if (digitsOf(p.documentNumber) == typed)
            return {};
    }
    return m_phoneOwners;
}

QString PatientStepView::phoneTail() const
{
    // Drops a country prefix: "573001234567" gives "3001234567". A shorter number comes back
    // whole, which is why the phone lookups also require a length of exactly ten.
    return m_callPhone.right(10);
}

bool PatientStepView::kindShowsBookings() const
{
    return m_typification == WizTyp::appointmentRequest || m_typification == cancellation
        || m_typification == scheduledInfo;
}

QList<WizBooking> PatientStepView::activeList() const
{
    QList<WizBooking> active;
    for (const WizBooking &b : m_bookings) {
        if (b.active())
            active << b;
    }
    return soonestFirst(active);
}

QList<WizBooking> PatientStepView::historyList() const
{
    QList<WizBooking> rest;
    for (const WizBooking &b : m_bookings) {
        if (!b.active())
            rest << b;
    }
    // At most four past bookings, chosen after sorting, so they are the most recent ones whatever
    // order the platform listed them in.
    return latestFirst(rest).mid(0, 4);
}

QString PatientStepView::ivrNote() const
{
    // Compared as digits, so punctuation alone never counts as a correction. The asterisks are
    // plain-text emphasis; `render` writes the same message with HTML for its rich-text label.
    const QString ivr = digitsOf(m_identification);
    if (ivr.isEmpty())
        return QString();
    if (digits() == ivr)
        return QStringLiteral("Número de identificación digitado por el usuario en el IVR");
    return QStringLiteral("Corregido por el agente · el usuario digitó **") + ivr + QStringLiteral("**");
}

QString PatientStepView::statusTitle() const
{
    // The order of the tests decides the message and follows that of `rebuildDynamic`; a change in
    // one has to be made in the other. `m_candidates` never holds exactly one patient, because
    // `lookByPhone` opens a single match instead of listing it.
    if (m_busy)
        return QStringLiteral("Buscando al paciente…");
    if (!searched() && m_candidates && m_candidates->size() >= 2)
        return QStringLiteral("Varios pacientes con el celular ") + WizText::local(m_byPhone);
    if (searched())
        return QString();
    if (!m_byPhone.isEmpty() && m_candidates && m_candidates->isEmpty())
        return QStringLiteral("Nadie registrado con el celular ") + WizText::local(m_byPhone);
    return QStringLiteral("Empieza por el documento");
}

QString PatientStepView::ownerText() const
{
    const QList<WizPatient> owners = otherOwners();
    if (owners.isEmpty())
        return QString();
    QStringList names;
    for (const WizPatient &p : owners)
        names << p.name() + QStringLiteral(" (") + p.documentType + u' ' + p.documentNumber + u')';
    return QStringLiteral("Está registrado a nombre de ") + names.join(QStringLiteral(", "))
        + QStringLiteral(". Confirma con quién hablas.");
}

QStringList PatientStepView::ownerButtons() const
{
    QStringList titles;
    // The limit of three and the order must stay those of `ownerNote`, which takes its titles from
    // this list by index. A first name of two words is cut to its first, and a blank one falls
    // back to the full name.
    for (const WizPatient &p : otherOwners().mid(0, 3)) {
        const QStringList words = p.firstName.split(u' ', Qt::SkipEmptyParts);
        titles << QStringLiteral("Abrir a ") + (words.isEmpty() ? p.name() : words.first());
    }
    return titles;
}

QString PatientStepView::foundPill() const
{
    // The tail is tested for being empty before it is compared: no phone lookup has been made in
    // that case, and an empty tail would match any patient with a phone.
    const QString tail = m_byPhone.right(10);
    if (m_lookup && m_lookup->found && !tail.isEmpty() && matchesTail(*m_lookup->found, tail))
        return QStringLiteral("Encontrado por su celular");
    return QStringLiteral("Ya registrado");
}

QString PatientStepView::phoneHint() const
{
    // The caller's number comes first, even when the field is empty, since it tells the agent what
    // could be typed there. The warning about messages is left for an empty field without a known
    // caller.
    if (!m_callPhone.isEmpty() && digitsOf(m_phoneNumber) != m_callPhone)
        return QStringLiteral("llama desde ") + WizText::local(m_callPhone);
    if (m_phoneNumber.isEmpty())
        return QStringLiteral("sin celular no se envían SMS");
    return QString();
}

QString PatientStepView::countLine() const
{
    const qsizetype n = activeList().size();
    if (n == 0)
        return QStringLiteral("Sin citas vigentes");
    return QString::number(n) + (n == 1 ? QStringLiteral(" cita vigente") : QStringLiteral(" citas vigentes"));
}

QString PatientStepView::newTitle() const
{
    return WizTyp::needsPatient(m_typification) ? QStringLiteral("Paciente nuevo, registrémoslo")
                                                : QStringLiteral("No está registrado");
}

QString PatientStepView::newSubtitle() const
{
    // The type and number that a save sends (the draft's), not only the menu's.
    const QString type = m_draft ? m_draft->documentType : m_documentType;
    return QStringLiteral("Ningún paciente tiene ") + WizText::docName(type).toLower() + u' ' + digits();
}

QString PatientStepView::primaryTitle() const
{
    // A request changes the title with the patient, because for somebody new the same press first
    // saves the patient. Other kinds end in `log`, so their title follows `m_saving`.
    const bool found = m_lookup && m_lookup->found;
    if (m_typification == WizTyp::appointmentRequest)
        return found ? QStringLiteral("Solicitar nueva cita  ›") : QStringLiteral("Registrar y solicitar cita  ›");
    return m_saving ? QStringLiteral("Registrando…") : QStringLiteral("Registrar llamada");
}

bool PatientStepView::primaryEnabled() const
{
    // Three kinds of work hold the button: `m_busy` while a search, pick or cancellation runs,
    // `m_saving` while a typification is sent, and `m_submitting` while the patient is being
    // saved.
    return !m_busy && !m_saving && !m_submitting;
}

bool PatientStepView::primaryShown() const
{
    // With bookings that can be cancelled, the call is registered by cancelling one of them in its
    // row, which names the appointment in the record. The general button would register a
    // cancellation tied to none.
    return !(m_typification == cancellation && !activeList().isEmpty());
}

bool PatientStepView::searchEnabled() const
{
    // Five digits is also the minimum in `search` and `autoSearch`; the three have to agree, or
    // the button would be enabled for a document that is then refused.
    return !m_busy && !m_submitting && digits().size() >= 5;
}

// ---- What the agent does

void PatientStepView::typeDocument(const QString &value)
{
    // The field is held while a save runs, so the saved patient stays the one on screen.
    if (m_submitting)
        return;
    m_document = value;
    // Skipped when the field already has the text, as it does while the agent types, because
    // `setText` moves the cursor to the end.
    if (m_docField->text() != value)
        m_docField->setText(value);
    render();
}

void PatientStepView::chooseDocumentType(const QString &code)
{
    if (m_submitting)
        return;
    m_documentType = code;
    // The agent sees the chosen type on the new patient's card, so it is the one saved.
    if (m_draft && searched() && !(m_lookup && m_lookup->found))
        m_draft->documentType = code;
    render();
}

void PatientStepView::press()
{
    detach(submit());
}

void PatientStepView::choose(const WizPatient &patient)
{
    detach(pick(patient));
}

void PatientStepView::chooseKind(const QString &code)
{
    setTypification(code);
}

void PatientStepView::typeNotes(const QString &notes)
{
    // `typify` fills a new editor from `m_notes`, and an unchanged text needs no report. For a
    // real change, `render` follows but does not rebuild the editor being typed in: the structure
    // key holds whether the notes are shown as a link, not their text.
    if (notes == m_notes)
        return;
    m_notes = notes;
    reportDraft();
    render();
}

void PatientStepView::openNotes()
{
    m_notesOpen = true;
    render();
}

void PatientStepView::openAnonymous()
{
    m_anonymous = true;
    // The card without a patient does not offer the kinds that deal with bookings, so one of those
    // is replaced by a dropped call. The `render` below is still needed when the kind stays, since
    // `setTypification` draws only on a change.
    if (kindShowsBookings())
        setTypification(WizTyp::dropped);
    render();
}

void PatientStepView::closeAnonymous()
{
    m_anonymous = false;
    render();
}

void PatientStepView::registerAnonymous()
{
    // The same conditions that disable the card's button, checked again so that a direct call
    // cannot start a second record or register a request that names nobody.
    if (m_saving || m_submitting || m_typification == WizTyp::appointmentRequest)
        return;
    detach(log(std::nullopt));
}

void PatientStepView::typePhone(const QString &phone)
{
    if (m_submitting)
        return;
    m_phoneNumber = phone;
    // Only the hint is updated, because a full redraw is not needed for the field being typed in.
    // The pointer is null while no found patient's card with a phone field is drawn. Without a
    // `render`, the unsaved state has to be reported from here.
    if (m_foundHint) {
        m_foundHint->setText(phoneHint());
        m_foundHint->setVisible(!phoneHint().isEmpty());
    }
    reportUnsaved();
}

void PatientStepView::editDraft(const std::function<void(WizPatient &)> &edit)
{
    if (m_submitting)
        return;
    // Edits a copy and stores it whole, starting from an empty record when there is no draft.
    // `edit` runs before this returns, so the callers' lambdas may capture their local values by
    // reference. There is no redraw, as the field already shows the change.
    WizPatient record = m_draft ? *m_draft : WizPatient();
    edit(record);
    m_draft = record;
    reportUnsaved();
}

bool PatientStepView::draftTyped() const
{
    // The document, type, phone and call that `search` puts in a draft are left out, so a form
    // just opened holds no work. Spaces in the names do not count, but a single consent does.
    return m_draft
        && !(trimmedBlanks(m_draft->firstName).isEmpty() && trimmedBlanks(m_draft->lastName).isEmpty()
            && m_draft->birthDate.isEmpty() && m_draft->sex.isEmpty() && !m_draft->dataConsent && !m_draft->smsConsent);
}

bool PatientStepView::holdsWork() const
{
    // `m_unsaved` is the state as `reportUnsaved` last saw it, so a method that changes the draft
    // or the phone must call that or `render` for this answer to be right.
    return m_unsaved || m_submitting || m_saving || !m_notes.trimmed().isEmpty();
}

bool PatientStepView::phoneTyped() const
{
    // A number typed for a found patient, which the request would add to the patient.
    if (!searched() || !m_lookup->found)
        return false;
    // With a seed of "3001112233", typing "3009998877" counts as work unless the patient already
    // has that number. An emptied field does not count, because `submit` adds numbers to a found
    // patient and never removes one. Numbers are compared as text, not by digits.
    const QString phone = trimmedBlanks(m_phoneNumber);
    if (phone.isEmpty() || phone == trimmedBlanks(m_phoneSeed))
        return false;
    const QList<WizPhone> &known = m_lookup->found->phones;
    return std::none_of(known.cbegin(), known.cend(), [&phone](const WizPhone &p) { return p.phone == phone; });
}

void PatientStepView::reportUnsaved()
{
    const bool unsaved = draftTyped() || phoneTyped();
    // The signal marks a change of state, so a listener hears it once when work begins and once
    // when it is gone, not at each key.
    if (unsaved == m_unsaved)
        return;
    m_unsaved = unsaved;
    Q_EMIT unsavedChanged(unsaved);
}

void PatientStepView::askCancel(const QString &bookingID)
{
    // One id is kept, so asking about a second booking takes the question away from the first.
    m_cancelling = bookingID;
    render();
}

void PatientStepView::keepBooking()
{
    m_cancelling.clear();
    render();
}

void PatientStepView::confirmCancel(const WizBooking &booking)
{
    if (m_busy)
        return;
    detach(cancel(booking));
}

void PatientStepView::reschedule(const WizBooking &booking)
{
    if (!m_lookup || !m_lookup->found)
        return;
    // Everything is copied before the deferred call, which runs after the current event; the shell
    // gets the patient, list and kind as they were when the agent pressed.
    const WizPatient patient = *m_lookup->found;
    const QList<WizBooking> all = m_bookings;
    const QString kind = m_typification;
    defer([this, patient, all, booking, kind] {
        if (m_callbacks.onReschedule)
            m_callbacks.onReschedule(patient, all, booking, kind);
    });
}

// ---- Operations

void PatientStepView::defer(std::function<void()> call)
{
    // The shell replaces the step from its callbacks: never inside a click of one of the step's own buttons.
    QTimer::singleShot(0, this, std::move(call));
}

void PatientStepView::handOver(const WizPatient &patient, const QList<WizBooking> &bookings)
{
    // The notes are taken now and not when the deferred call runs, so they belong to the press
    // that produced this handover.
    defer([this, patient, bookings, notes = m_notes.trimmed()] {
        if (m_callbacks.onReady)
            m_callbacks.onReady(patient, bookings, notes);
    });
}

void PatientStepView::reportLogged(const WizLogged &logged)
{
    defer([this, logged] {
        if (m_callbacks.onLogged)
            m_callbacks.onLogged(logged);
    });
}

void PatientStepView::setTypification(const QString &code)
{
    // Ends a call for the kind already chosen, which spares a redraw and a repeated report. The
    // shell is told before the redraw, so it knows the new kind by the time `render` reports the
    // patient.
    if (code == m_typification)
        return;
    m_typification = code;
    reportDraft();
    render();
}

void PatientStepView::reportDraft()
{
    if (m_callbacks.onDraft)
        m_callbacks.onDraft(WizDraft{m_typification, m_notes});
}

void PatientStepView::reportPatient()
{
    std::optional<WizPatient> shown;
    if (searched() && m_lookup->found)
        shown = m_lookup->found;
    // `render` calls this each time, so equal reports are dropped. The separate flag lets the
    // first one through even when nobody is shown: an empty optional equals the initial value, and
    // the shell would otherwise keep relying on the patient it had before.
    if (m_patientReported && shown == m_reportedPatient)
        return;
    m_patientReported = true;
    m_reportedPatient = shown;
    if (m_callbacks.onPatient)
        m_callbacks.onPatient(shown);
}

WizCallRef PatientStepView::recordCall() const
{
    // The shell knows the call as it is now: the platform may have linked it after the step was built.
    if (m_callbacks.call)
        return m_callbacks.call();
    return WizCallRef{m_callId, m_callPhone};
}

// Makes the platform's record the one on screen. The field and the lookup take the same document,
// so `searched` holds afterwards. A draft and a phone typed earlier are given up, and the new seed
// keeps the patient's own number from counting as unsaved. Drawing and clearing `m_busy` are left
// to the caller.
void PatientStepView::apply(const WizFile &file)
{
    m_document = file.patient.documentNumber;
    m_docField->setText(m_document);
    m_documentType = file.patient.documentType;
    m_lookup = Lookup{digitsOf(file.patient.documentNumber), file.patient};
    m_bookings = file.bookings;
    m_draft.reset();
    m_phoneNumber = file.patient.phones.isEmpty() ? m_callPhone : file.patient.phones.first().phone;
    m_phoneSeed = m_phoneNumber;
}

QCoro::Task<> PatientStepView::search()
{
    const QString wanted = digits();
    if (wanted.size() < 5) {
        m_error = QStringLiteral("Escribe el número de documento completo.");
        // The message may be the one already shown, and `render` brings only a changed text into
        // view; this flag makes a repeated press show it again.
        m_revealError = true;
        render();
        co_return;
    }
    // Makes earlier searches and picks stale. They then return without clearing `m_busy`, because
    // from here on the flag belongs to this run.
    ++m_run;
    // Taken before the wait, so the choice between equal numbers and the draft below use the type
    // the agent had selected when the search began.
    const QString type = m_documentType;
    m_busy = true;
    m_error.clear();
    render();
    // Only the newest operation lands, and only while its document is still the one typed.
    const KeyGuard guard(this, [this] { return m_run; });
    auto results = co_await outcome(m_pbx.wizSearch(wanted));
    if (!guard.current() || isCancelled(results.failure))
        co_return;
    // The agent typed on during the wait, so the answer is for another document. This is still the
    // newest run, so it has to take `m_busy` down itself or the step would stay on "searching".
    if (digits() != wanted) {
        m_busy = false;
        render();
        co_return;
    }
    if (results.failure) {
        m_error = errorDescription(results.failure);
        m_busy = false;
        render();
        co_return;
    }
    // Only the exact document counts as found: a search for "12345" that also brings "123456" must
    // not open that patient.
    QList<WizPatient> exact;
    for (const WizPatient &p : *results.value) {
        if (digitsOf(p.documentNumber) == wanted)
            exact << p;
    }
    if (!exact.isEmpty()) {
        // The same number can exist under two document types. With CC 12345 and TI 12345 in the
        // answer and TI selected, the second is opened; if no type fits, the first is taken.
        WizPatient chosen = exact.first();
        for (const WizPatient &p : exact) {
            if (p.documentType == type) {
                chosen = p;
                break;
            }
        }
        auto file = co_await outcome(m_pbx.wizFile(chosen.id));
        if (!guard.current() || isCancelled(file.failure))
            co_return;
        // The check is repeated because the file was a second wait, during which the agent could
        // have typed again.
        if (digits() != wanted) {
            m_busy = false;
            render();
            co_return;
        }
        if (file.failure)
            m_error = errorDescription(file.failure);
        else
            apply(*file.value);
        m_busy = false;
        render();
        co_return;
    }
    // An empty patient under the searched digits means "asked, and nobody has it", which is what
    // brings up the form for a new patient. The bookings go too, since they belonged to whoever
    // was shown before.
    m_lookup = Lookup{wanted, std::nullopt};
    m_bookings.clear();
    WizPatient draft;
    draft.documentType = type;
    draft.documentNumber = wanted;
    if (!m_callPhone.isEmpty())
        draft.phones.append(WizPhone{m_callPhone, false});
    draft.callId = recordCall().id;
    m_draft = draft;
    // Marks this as another draft, so `renderNewCard` builds its form again; otherwise the fields
    // would still show the text typed for the previous document.
    ++m_draftRun;
    m_busy = false;
    render();
}

// The patient comes by value because the coroutine outlives the click: the list it was taken from
// can be replaced while the file is fetched.
QCoro::Task<> PatientStepView::pick(WizPatient patient)
{
    ++m_run;
    m_busy = true;
    render();
    const KeyGuard guard(this, [this] { return m_run; });
    auto file = co_await outcome(m_pbx.wizFile(patient.id));
    if (!guard.current() || isCancelled(file.failure))
        co_return;
    if (file.failure) {
        m_error = errorDescription(file.failure);
    } else {
        apply(*file.value);
        // The choice has been made, so typing another document later does not bring the list of
        // candidates back. After a failure the list stays and the agent can choose again.
        m_candidates.reset();
    }
    m_busy = false;
    render();
}

QCoro::Task<> PatientStepView::autoSearch()
{
    if (m_initial)
        co_return;
    const QString ivr = digitsOf(m_identification);
    if (ivr.isEmpty())
        co_return;
    // Only a field without digits is filled, so a document the agent has begun to type is kept.
    if (digits().isEmpty()) {
        m_document = m_identification;
        m_docField->setText(m_document);
        render();
    }
    // The automatic search happens once in the life of the step and only for the caller's own
    // digits. The flag is set before the wait, so an identification that arrives meanwhile does
    // not start another; the agent can still press the button.
    if (!m_autoSearched && ivr.size() > 4 && digits() == ivr) {
        m_autoSearched = true;
        co_await search();
    }
}

QCoro::Task<> PatientStepView::phoneTask()
{
    // The lookups run one after the other because they ask opposite things of the identification.
    // It is read again after the first wait, so digits that arrived in between still lead to the
    // owners check. If the caller's number changed, its own task does the second part.
    const KeyGuard guard(this, [this] { return m_callPhone; });
    co_await lookByPhone();
    if (!guard.current())
        co_return;
    co_await lookOwners();
}

QCoro::Task<> PatientStepView::lookByPhone()
{
    const QString tail = phoneTail();
    // Runs only where it can help: no starting patient, no document from the caller, a full number
    // not asked about before, and no error on screen that its result would disturb.
    if (m_initial || !digitsOf(m_identification).isEmpty() || tail.size() != 10 || m_byPhone == tail
        || !m_error.isEmpty())
        co_return;
    // An answer for a number that is no longer the caller's is dropped; so is a patient to open once the
    // agent has started a search or a pick of his own.
    const quint64 run = m_run;
    const KeyGuard guard(this, [this] { return phoneTail(); });
    auto results = co_await outcome(m_pbx.wizSearch(tail));
    if (!guard.current() || isCancelled(results.failure))
        co_return;
    if (results.failure) {
        m_error = errorDescription(results.failure);
        // The number is marked as asked even after a failure, so a later call of this lookup does
        // not repeat it for the same caller.
        m_byPhone = tail;
        render();
        co_return;
    }
    const QList<WizPatient> matches = matching(*results.value, tail);
    if (matches.size() == 1) {
        // `m_run` is read here but not raised, because this lookup works in the background and
        // gives way to the agent. It is compared before fetching the file, to spare the request,
        // and again after it, so the answer cannot replace what he opened meanwhile.
        if (m_run == run) {
            auto file = co_await outcome(m_pbx.wizFile(matches.first().id));
            if (!guard.current() || isCancelled(file.failure))
                co_return;
            if (m_run == run) {
                if (file.failure)
                    m_error = errorDescription(file.failure);
                else
                    apply(*file.value);
            }
        }
    } else {
        // None or several: an empty list leads to the "nobody registered" text and two or more to
        // the chooser, so the list is stored in both cases.
        m_candidates = matches;
    }
    m_byPhone = tail;
    render();
}

QCoro::Task<> PatientStepView::lookOwners()
{
    const QString tail = phoneTail();
    if (m_initial || digitsOf(m_identification).isEmpty() || tail.size() != 10)
        co_return;
    const KeyGuard guard(this, [this] { return phoneTail(); });
    auto results = co_await outcome(m_pbx.wizSearch(tail));
    if (!guard.current())
        co_return;
    // A failure is shown as no owners and not as an error, since this only supports a note of
    // caution and the agent's work does not depend on it.
    m_phoneOwners = results.failure ? QList<WizPatient>() : matching(*results.value, tail);
    render();
}

// What Enter, the search button and the main button all run, so its meaning follows the state: it
// searches while the document is not looked up, saves a new patient or a new phone where the kind
// needs it, and then hands over or registers the call.
QCoro::Task<> PatientStepView::submit()
{
    // One save at a time: a second press while one runs is ignored (its buttons are held too).
    if (m_submitting || m_saving)
        co_return;
    if (!searched()) {
        co_await search();
        co_return;
    }
    m_error.clear();
    const QString phone = trimmedBlanks(m_phoneNumber);
    // Made without a key, so it only tells whether the step still exists. Members must not be
    // touched after a wait before asking it.
    const KeyGuard alive(this);
    if (m_lookup->found) {
        WizPatient patient = *m_lookup->found;
        QList<WizPhone> phones = patient.phones;
        bool known = false;
        for (const WizPhone &p : phones)
            known = known || p.phone == phone;
        if (!phone.isEmpty() && !known)
            phones.append(WizPhone{phone, false});
        // A new phone is stored only for a request, because the record of any other kind carries
        // just the patient's id. If the patient has "3001112233" and the field says "3009998877",
        // both are sent, the old one first.
        if (m_typification == WizTyp::appointmentRequest && phones != patient.phones) {
            WizPatient corrected = patient;
            corrected.phones = phones;
            m_submitting = true;
            render();
            auto saved = co_await outcome(m_pbx.wizSave(corrected));
            if (!alive.ownerAlive() || isCancelled(saved.failure))
                co_return;
            // Released before going on, because `log` holds the step with `m_saving` instead and a
            // failure must leave the fields editable.
            m_submitting = false;
            if (saved.failure) {
                m_error = errorDescription(saved.failure);
                render();
                co_return;
            }
            // The stored record is the one on screen from now on, so a second request sends no second save.
            m_lookup->found = *saved.value;
            render();
            // The kind is read again after the wait, since its picker is not held during the save;
            // the call continues as what is selected now.
            if (m_typification == WizTyp::appointmentRequest) {
                handOver(*saved.value, m_bookings);
            } else {
                co_await log(*saved.value);
            }
            co_return;
        }
        patient.phones = phones;
        if (m_typification == WizTyp::appointmentRequest) {
            handOver(patient, m_bookings);
        } else {
            co_await log(patient);
        }
        co_return;
    }
    if (!m_draft)
        co_return;
    // Kinds that need no patient are registered without one, and what was typed in the form is not
    // saved. This comes before the checks below, so an incomplete form does not stop such a call.
    if (!WizTyp::needsPatient(m_typification)) {
        co_await log(std::nullopt);
        co_return;
    }
    if (trimmedBlanks(m_draft->firstName).isEmpty() || trimmedBlanks(m_draft->lastName).isEmpty()) {
        m_error = QStringLiteral("Escribe nombres y apellidos.");
        m_revealError = true;
        render();
        co_return;
    }
    if (m_draft->birthDate.isEmpty()) {
        m_error = QStringLiteral("Elige la fecha de nacimiento.");
        m_revealError = true;
        render();
        co_return;
    }
    WizPatient copy = *m_draft;
    // The patient is registered in the call as it stands now.
    copy.callId = recordCall().id;
    // The field decides the phone, not the number `search` put in the draft: a corrected number
    // replaces it, and an emptied field registers the patient with none.
    copy.phones.clear();
    if (!phone.isEmpty())
        copy.phones.append(WizPhone{phone, false});
    m_submitting = true;
    render();
    auto saved = co_await outcome(m_pbx.wizSave(copy));
    if (!alive.ownerAlive() || isCancelled(saved.failure))
        co_return;
    m_submitting = false;
    if (saved.failure) {
        // Everything typed stays as it is; the agent can press again.
        m_error = errorDescription(saved.failure);
        render();
        co_return;
    }
    // The patient now exists: it is shown as found, so pressing again cannot register it a second time.
    m_lookup = Lookup{digits(), *saved.value};
    m_draft.reset();
    render();
    // The list is empty because the patient was created a moment ago. The handover comes after the
    // redraw, so the step is consistent even before the shell replaces it.
    handOver(*saved.value, {});
}

// Registers the call, with or without a patient. The call is asked for when sending, not when the
// step was built. After a failure the kind and notes are kept and the button is released, so the
// agent can try again; success is reported to the shell.
QCoro::Task<> PatientStepView::log(std::optional<WizPatient> patient)
{
    m_error.clear();
    m_saving = true;
    render();
    const WizCallRef call = recordCall();
    const QJsonObject body = typificationBody(
        m_typification, patient ? patient->id : QString(), QString(), m_notes.trimmed(), call.id, call.phone);
    const KeyGuard alive(this);
    auto answer = co_await outcome(m_pbx.wizTypify(body));
    if (!alive.ownerAlive() || isCancelled(answer.failure))
        co_return;
    if (answer.failure) {
        m_error = errorDescription(answer.failure);
        m_saving = false;
        render();
        co_return;
    }
    const WizLogged logged{m_typification, patient, std::nullopt};
    m_saving = false;
    render();
    reportLogged(logged);
}

QCoro::Task<> PatientStepView::cancel(WizBooking booking)
{
    const quint64 run = ++m_run;
    m_busy = true;
    m_error.clear();
    render();
    // Watches only that the step exists, not the run. A cancellation that went through has to be
    // followed up even if a newer operation has begun; the run is compared separately wherever
    // `m_busy` is cleared, since that operation may own the flag.
    const KeyGuard alive(this);
    auto changed = co_await outcome(m_pbx.wizChange(booking, QStringLiteral("cancel"), cancelReason()));
    if (!alive.ownerAlive() || isCancelled(changed.failure))
        co_return;
    if (changed.failure) {
        m_error = errorDescription(changed.failure);
        // A refusal for a changed booking also refreshes the list, unless a newer operation owns
        // the screen. The error is set before that and stays visible over the updated rows.
        if (versionConflict(changed.failure) && m_run == run)
            co_await catchUp(booking, run);
        if (!alive.ownerAlive())
            co_return;
        if (m_run == run)
            m_busy = false;
        render();
        co_return;
    }
    // The platform has freed the slot at this point, so agenda data held by the client is dropped
    // now, whatever happens to the record or the file requested next.
    m_pbx.invalidateAgenda();
    // When the call is about a cancellation, its record is sent at once with the appointment's id
    // and the step ends. Otherwise the agent is still on another matter: the shell is told, the
    // list is refreshed and the call stays open.
    if (m_typification == cancellation && searched() && m_lookup->found) {
        const WizPatient patient = *m_lookup->found;
        const WizCallRef call = recordCall();
        const QJsonObject body
            = typificationBody(cancellation, patient.id, booking.id, m_notes.trimmed(), call.id, call.phone);
        auto answer = co_await outcome(m_pbx.wizTypify(body));
        if (!alive.ownerAlive() || isCancelled(answer.failure))
            co_return;
        if (m_run == run)
            m_busy = false;
        if (answer.failure) {
            m_error = errorDescription(answer.failure);
            render();
            co_return;
        }
        const QString day = WizText::shortDayISO(booking.startsAt);
        const QString detail = QStringLiteral("Cita cancelada: ") + booking.specialty + QStringLiteral(", ") + day
            + u' ' + WizText::time(booking.startsAt);
        const WizLogged logged{cancellation, patient, detail};
        render();
        reportLogged(logged);
        co_return;
    }
    // The call is still to be registered, and that cancellation is what it was about.
    if (m_callbacks.onCancelled)
        m_callbacks.onCancelled(booking);
    // The list comes again from the platform, for the patient still on screen only.
    const QString patientID = booking.patientId;
    const KeyGuard guard(this, [this] { return m_run; });
    auto file = co_await outcome(m_pbx.wizFile(patientID));
    if (!guard.current() || isCancelled(file.failure))
        co_return;
    m_busy = false;
    if (file.failure) {
        m_error = errorDescription(file.failure);
        render();
        co_return;
    }
    // The file is used only if its patient is still on screen; another one's bookings must not
    // appear on this card.
    if (m_lookup && m_lookup->found && m_lookup->found->id == file.value->patient.id) {
        m_bookings = file.value->bookings;
        m_cancelling.clear();
        // A booking cancelled while requesting another appointment changes the kind, so the record
        // the agent sends next says what happened in the call.
        if (m_typification == WizTyp::appointmentRequest)
            setTypification(cancellation);
    }
    render();
}

// An exception held in a pointer has no type to ask for, so it is thrown again and caught by
// class. 409 is the HTTP status for a conflict. The pointer must not be null, as rethrowing a null
// one is undefined; the caller has checked it.
bool PatientStepView::versionConflict(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PBXStatusError &refusal) {
        return refusal.status() == 409;
    } catch (...) {
    }
    return false;
}

QCoro::Task<> PatientStepView::catchUp(WizBooking refused, quint64 run)
{
    // The booking changed on the platform since it was listed: the row would go on asking to cancel what is no
    // longer there. Its bookings are fetched again, as the platform holds them now.
    const KeyGuard guard(this, [this] { return m_run; });
    auto file = co_await outcome(m_pbx.wizFile(refused.patientId));
    // Both tests matter: the guard watches for a newer run during this wait, and `run` ties the
    // refresh to the cancellation that asked for it. If this request fails as well, the list stays
    // and the refusal remains the message shown.
    if (!guard.current() || m_run != run || file.failure)
        co_return;
    if (!m_lookup || !m_lookup->found || m_lookup->found->id != file.value->patient.id)
        co_return;
    m_bookings = file.value->bookings;
    // The question stays only while it is still about the booking as it was asked.
    const auto now = std::find_if(
        m_bookings.cbegin(), m_bookings.cend(), [&refused](const WizBooking &b) { return b.id == refused.id; });
    // The question goes when the booking has disappeared, is no longer active or has another
    // version, because the agent would be confirming something he has not seen. With the version
    // unchanged it stays.
    if (now == m_bookings.cend() || now->version != refused.version || !now->active())
        m_cancelling.clear();
}

// ---- Drawing

QString PatientStepView::structureKey() const
{
    // Names what decides the shape of the part below the search row; `render` rebuilds that part
    // only when this text changes. The phone and the notes are left out on purpose, as they have
    // live fields that would lose the cursor at each key. A new condition in `rebuildDynamic` or
    // the cards it builds needs its entry here.
    QStringList parts;
    parts << QString::number(m_busy) << QString::number(m_saving) << QString::number(m_submitting)
          << QString::number(searched()) << QString::number(m_anonymous) << m_typification << m_cancelling << m_byPhone
          << QString::number(m_candidates.has_value());
    if (m_candidates) {
        for (const WizPatient &p : *m_candidates)
            parts << p.id;
    }
    if (m_lookup && m_lookup->found) {
        parts << m_lookup->found->id << QString::number(m_lookup->found->version) << m_lookup->found->documentNumber;
        for (const WizBooking &b : m_bookings)
            parts << b.id << b.status << b.startsAt;
    }
    parts << QString::number(notesLink());
    return parts.join(u'|');
}

bool PatientStepView::notesLink() const
{
    // With a request or a cancellation the notes start as a link to keep the card short. Opening
    // it or having any text shows the editor, and the other kinds always show it.
    return (m_typification == WizTyp::appointmentRequest || m_typification == cancellation) && !m_notesOpen
        && m_notes.isEmpty();
}

void PatientStepView::render()
{
    // A new message sits at the top of the step: it is brought into view, wherever the agent pressed.
    const bool reveal = !m_error.isEmpty() && (m_revealError || m_errorLine->text() != m_error);
    m_revealError = false;
    // Written after the comparison above, which needs the text still on the label to tell a new
    // message from a repeated one.
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    if (reveal)
        revealWhenPlaced(m_errorLine);

    const QString ivr = digitsOf(m_identification);
    m_ivrRow->setVisible(!ivr.isEmpty());
    if (!ivr.isEmpty()) {
        const bool same = digits() == ivr;
        m_ivrIcon->setName(same ? QStringLiteral("person.text.rectangle") : QStringLiteral("pencil"));
        m_ivrIcon->setColor(same ? PBXTheme::info : PBXTheme::warn);
        m_ivrText->setColor(same ? PBXTheme::info : PBXTheme::warn);
        m_ivrText->setText(same ? QStringLiteral("Número de identificación digitado por el usuario en el IVR")
                                : QStringLiteral("Corregido por el agente · el usuario digitó <b>")
                    + ivr.toHtmlEscaped() + QStringLiteral("</b>"));
    }

    QStringList ownerKey;
    for (const WizPatient &p : otherOwners())
        ownerKey << p.id;
    // The note's buttons are disabled while an operation runs and get that state only when built,
    // so the busy flag is part of what makes the note change.
    ownerKey << QString::number(m_busy);
    if (ownerKey.join(u'|') != m_ownerKey || !m_owner) {
        m_ownerKey = ownerKey.join(u'|');
        if (m_owner) {
            // Hidden at once but deleted later: deletion waits for the event loop, and the click
            // being handled may come from a button inside this very note.
            m_owner->hide();
            m_owner->deleteLater();
        }
        m_owner = otherOwners().isEmpty() ? nullptr : ownerNote();
        if (m_owner)
            m_ownerSlot->addWidget(m_owner);
    }

    m_typeMenu->setSelection(m_documentType);
    m_typeMenu->setToolTip(WizText::docName(m_documentType));
    m_typeMenu->setEnabled(!m_submitting);
    // Comparing first keeps the cursor where it is when the agent corrects a digit in the middle
    // of the document.
    if (m_docField->text() != m_document)
        m_docField->setText(m_document);
    m_docField->setReadOnly(m_submitting);
    // Until someone is found the document is what the agent types next, wherever he clicked meanwhile.
    setFocusHome(this, !searched() && !m_anonymous ? m_docField : nullptr);
    m_searchButton->setText(m_busy ? QStringLiteral("Buscando…") : QStringLiteral("Buscar"));
    m_searchButton->setEnabled(searchEnabled());
    m_searchButton->setPrimary(!searched());
    m_searchButton->updateGeometry();

    QString caption;
    if (!m_callPhone.isEmpty())
        caption = QStringLiteral("Llama desde ") + WizText::local(m_callPhone) + QStringLiteral(" · ");
    m_caption->setText(caption
        + QStringLiteral(
            "CC cédula · TI tarjeta de identidad · RC registro civil · CE extranjería · PA pasaporte · PPT "
            "permiso temporal"));

    const QString key = structureKey();
    if (key != m_dynamicKey || !m_dynamic) {
        m_dynamicKey = key;
        rebuildDynamic();
    }
    // Runs after the dynamic part, whose layout slot it shares. The two reports follow the
    // drawing, so each change that ends in `render` also keeps the shell's view of unsaved work
    // and of the patient up to date.
    renderNewCard();
    reportUnsaved();
    reportPatient();
}

void PatientStepView::rebuildDynamic()
{
    if (m_dynamic) {
        m_dynamic->hide();
        m_dynamic->deleteLater();
    }
    m_dynamic = new QWidget(this);
    // The hint belonged to the card just discarded; `typePhone` would otherwise write to a label
    // about to be deleted. `foundCard` sets it again when it draws the phone field.
    m_foundHint = nullptr;
    auto *layout = tightColumn(m_dynamic, 14);
    if (m_busy) {
        layout->addWidget(intro(QStringLiteral("Buscando al paciente…"), std::nullopt));
    } else if (!searched() && m_candidates && m_candidates->size() >= 2) {
        layout->addWidget(chooserCard());
    } else if (searched()) {
    } else if (!m_byPhone.isEmpty() && m_candidates && m_candidates->isEmpty()) {
        layout->addWidget(intro(QStringLiteral("Nadie registrado con el celular ") + WizText::local(m_byPhone),
            QStringLiteral("Pide el documento y escríbelo: si existe con otro celular lo verás, y si no, lo registras "
                           "con este número ya puesto.")));
    } else {
        layout->addWidget(intro(QStringLiteral("Empieza por el documento"),
            QStringLiteral("Escríbelo completo y pulsa Intro o Buscar. Si ya está registrado verás sus datos y sus "
                           "citas; si no, lo registras aquí mismo.")));
    }
    if (!searched() && !m_busy) {
        if (m_anonymous) {
            layout->addWidget(anonymousCard());
        } else {
            layout->addWidget(new WizLink(
                                  QStringLiteral("Tipificar sin documento (llamada caída, abandonada…)"),
                                  PBXTheme::accent, [this] { openAnonymous(); }, m_dynamic),
                0, Qt::AlignHCenter);
        }
    }
    // Covers the found half of the empty branch above. A searched document that nobody has adds
    // nothing here: its form is a separate widget, handled by `renderNewCard`, so it survives
    // these rebuilds.
    if (searched() && m_lookup->found)
        layout->addWidget(foundCard(*m_lookup->found));
    m_dynamicSlot->addWidget(m_dynamic);
}

QWidget *PatientStepView::intro(const QString &title, const std::optional<QString> &subtitle)
{
    auto *box = new QWidget;
    auto *layout = tightColumn(box, 8);
    layout->setContentsMargins(0, 36, 0, 36);
    layout->addWidget(new Badge(QStringLiteral("person"), 44, 20, box), 0, Qt::AlignHCenter);
    auto *head = text(title, 14, QFont::DemiBold, PBXTheme::ink, box);
    head->setAlignment(Qt::AlignHCenter);
    layout->addWidget(head);
    if (subtitle) {
        auto *sub = text(*subtitle, 12, QFont::Normal, PBXTheme::muted, box);
        sub->setAlignment(Qt::AlignHCenter);
        sub->setMaximumWidth(420);
        layout->addWidget(sub, 0, Qt::AlignHCenter);
    }
    return box;
}

QWidget *PatientStepView::chooserCard()
{
    auto *card = new WizCard;
    card->content()->addWidget(text(QStringLiteral("Varios pacientes con el celular ") + WizText::local(m_byPhone), 14,
        QFont::DemiBold, PBXTheme::ink, card));
    card->content()->addWidget(text(
        QStringLiteral("Elige con quién hablas o escribe su documento."), 12, QFont::Normal, PBXTheme::muted, card));
    // Needs `m_candidates` to hold a value, which the caller has checked. Each button captures its
    // own copy of the patient, since the list is reset once one of them has been opened.
    for (const WizPatient &p : *m_candidates) {
        auto *button = new RowButton(card);
        button->setObjectName(p.id);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(avatar(p.name(), 28, button));
        auto *names = new QVBoxLayout;
        names->setSpacing(1);
        names->addWidget(text(p.name(), 13, QFont::Medium, PBXTheme::ink, button));
        names->addWidget(text(p.documentType + u' ' + p.documentNumber, 11, QFont::Normal, PBXTheme::muted, button));
        row->addLayout(names);
        row->addStretch(1);
        connect(button, &QAbstractButton::clicked, this, [this, p] { choose(p); });
        card->content()->addWidget(button);
    }
    return card;
}

QWidget *PatientStepView::ownerNote()
{
    auto *panel = new WizPanel(PBXTheme::warnBG, 10, false, this);
    auto *layout = tightColumn(panel, 8);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(text(
        QStringLiteral("Este celular ya llamó antes con otro documento."), 13, QFont::DemiBold, PBXTheme::ink, panel));
    layout->addWidget(text(ownerText(), 12, QFont::Normal, PBXTheme::muted, panel));
    auto *row = new QHBoxLayout;
    const QList<WizPatient> owners = otherOwners().mid(0, 3);
    // Titles and owners are both cut to the first three of the same list, so index i names the
    // patient that button i opens.
    const QStringList titles = ownerButtons();
    for (qsizetype i = 0; i < owners.size(); ++i) {
        const WizPatient p = owners.at(i);
        auto *b = new WizButton(
            titles.at(i), false, [this, p] { choose(p); }, panel);
        b->setEnabled(!m_busy);
        row->addWidget(b);
    }
    row->addStretch(1);
    layout->addLayout(row);
    return panel;
}

// Gives either the link or the editor, for the card of a found patient, of a new one, or of
// nobody. The editor starts from `m_notes`, so a rebuild loses no text. The widget has no parent
// until the caller places it in a layout.
QWidget *PatientStepView::typify()
{
    if (notesLink()) {
        return new WizLink(QStringLiteral("Agregar una observación"), PBXTheme::accent, [this] { openNotes(); });
    }
    auto *block = new QWidget;
    auto *layout = tightColumn(block, 5);
    auto *head = new QHBoxLayout;
    head->addWidget(new ThemedLabel(QStringLiteral("Observaciones"), 12, QFont::DemiBold, PBXTheme::muted, block));
    head->addWidget(new ThemedLabel(m_typification == WizTyp::appointmentRequest
            ? QStringLiteral("opcional")
            : QStringLiteral("opcional · queda con el registro de la llamada"),
        11, QFont::Normal, PBXTheme::dim, block));
    head->addStretch(1);
    layout->addLayout(head);
    auto *editor = new QPlainTextEdit(m_notes, block);
    editor->setObjectName(QStringLiteral("notes"));
    editor->setAccessibleName(QStringLiteral("Observaciones"));
    editor->setFont(PBXTheme::font(13));
    // Once the agent writes in it, the editor stays (it is never swapped for the link under his cursor).
    connect(editor, &QPlainTextEdit::textChanged, this, [this, editor] {
        // Set before the text is passed on: `typeNotes` redraws, and after deleting the last
        // character `notesLink` would otherwise be true again in that redraw.
        m_notesOpen = true;
        typeNotes(editor->toPlainText());
    });
    layout->addWidget(wizTextBox(editor, 56, 6, block));
    return block;
}

QWidget *PatientStepView::anonymousCard()
{
    auto *card = new WizCard;
    card->setObjectName(QStringLiteral("anonymous"));
    card->content()->addWidget(
        text(QStringLiteral("Registrar la llamada sin paciente"), 14, QFont::DemiBold, PBXTheme::ink, card));
    card->content()->addWidget(
        text(QStringLiteral("Para llamadas caídas, abandonadas o consultas en las que no se tomó el documento."), 12,
            QFont::Normal, PBXTheme::muted, card));
    auto *kinds = new KindPicker(m_typification, QList<QString>{generalInfo, WizTyp::dropped, systemFailure}, card);
    connect(kinds, &KindPicker::valueChanged, this, [this](const QString &code) { chooseKind(code); });
    card->content()->addWidget(kinds);
    card->content()->addWidget(typify());
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new WizButton(
        QStringLiteral("Volver"), false, [this] { closeAnonymous(); }, card));
    auto *go = new WizButton(
        m_saving ? QStringLiteral("Registrando…") : QStringLiteral("Registrar llamada"), true,
        [this] { registerAnonymous(); }, card);
    go->setEnabled(!m_saving && !m_submitting && m_typification != WizTyp::appointmentRequest);
    row->addWidget(go);
    card->content()->addLayout(row);
    return card;
}

QWidget *PatientStepView::foundCard(const WizPatient &patient)
{
    auto *card = new WizCard;
    card->setObjectName(QStringLiteral("found"));
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(avatar(patient.name(), 46, card));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    // Platform texts of any length give up width rather than widen the step.
    auto *name = new ThemedLabel(patient.name(), 16, QFont::DemiBold, PBXTheme::ink, card);
    name->setElideMode(Qt::ElideRight);
    names->addWidget(name);
    QString document = patient.documentType + u' ' + patient.documentNumber;
    if (!patient.birthDate.isEmpty())
        document += QStringLiteral(" · nació el ") + patient.birthDate;
    auto *documentLine = new ThemedLabel(document, 12, QFont::Normal, PBXTheme::muted, card);
    documentLine->setElideMode(Qt::ElideRight);
    names->addWidget(documentLine);
    head->addLayout(names, 1);
    head->addWidget(new WizPill(foundPill(), PBXTheme::ok, card));
    card->content()->addLayout(head);

    auto *kinds = new KindPicker(m_typification, std::nullopt, card);
    connect(kinds, &KindPicker::valueChanged, this, [this](const QString &code) { chooseKind(code); });
    card->content()->addWidget(kinds);

    // The phone field appears for requests only, the one kind for which `submit` saves a changed
    // number.
    if (m_typification == WizTyp::appointmentRequest) {
        auto *field = new QLineEdit(m_phoneNumber);
        field->setObjectName(QStringLiteral("phone"));
        field->setReadOnly(m_submitting);
        connect(field, &QLineEdit::textEdited, this, [this](const QString &value) { typePhone(value); });
        // The hint stands beside the caption, as for every field.
        card->content()->addWidget(
            wizField(QStringLiteral("Número de celular"), phoneHint(), field, card, &m_foundHint));
        m_foundHint->setVisible(!phoneHint().isEmpty());
    }

    if (kindShowsBookings()) {
        const QList<WizBooking> active = activeList();
        card->content()->addWidget(new ThemedLabel(countLine(), 12, QFont::DemiBold, PBXTheme::muted, card));
        if (m_typification == cancellation && !active.isEmpty()) {
            auto *advice = new WizPanel(PBXTheme::warnBG, 8, false, card);
            auto *column = tightColumn(advice, 0);
            column->setContentsMargins(10, 10, 10, 10);
            column->addWidget(text(QStringLiteral("Pregúntale cuál cita quiere cancelar. Al cancelarla se libera el "
                                                  "cupo y la llamada queda registrada; si prefiere otra fecha, usa "
                                                  "Reprogramar."),
                12, QFont::Normal, PBXTheme::ink, advice));
            card->content()->addWidget(advice);
        }
        // For a call that only asks about existing bookings the rows are shown without actions;
        // for a request or a cancellation they can be moved or cancelled.
        for (const WizBooking &b : active)
            card->content()->addWidget(bookingRow(b, m_typification != scheduledInfo, patient));
        // Past bookings help in choosing a new appointment, so they appear for requests alone, and
        // without actions because there is nothing left to move or cancel.
        if (m_typification == WizTyp::appointmentRequest) {
            const QList<WizBooking> history = historyList();
            if (!history.isEmpty()) {
                card->content()->addWidget(
                    new ThemedLabel(QStringLiteral("Historial reciente"), 12, QFont::DemiBold, PBXTheme::dim, card));
            }
            for (const WizBooking &b : history)
                card->content()->addWidget(bookingRow(b, false, patient));
        }
    }
    card->content()->addWidget(typify());
    if (primaryShown()) {
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        auto *go = new WizButton(
            primaryTitle(), true, [this] { press(); }, card);
        go->setObjectName(QStringLiteral("primary"));
        go->setEnabled(primaryEnabled());
        row->addWidget(go);
        card->content()->addLayout(row);
    }
    return card;
}

QWidget *PatientStepView::bookingRow(const WizBooking &booking, bool current, const WizPatient &)
{
    auto *row = new QWidget;
    row->setObjectName(booking.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    auto *day = new ThemedLabel(WizText::shortDayISO(booking.startsAt), 12, QFont::DemiBold, std::nullopt, row);
    day->setObjectName(QStringLiteral("bookingDay"));
    day->setSteadyDigits(true);
    day->setFixedWidth(84);
    layout->addWidget(day);
    auto *time = new ThemedLabel(WizText::time(booking.startsAt), 12, QFont::Normal, std::nullopt, row);
    time->setObjectName(QStringLiteral("bookingTime"));
    time->setSteadyDigits(true);
    time->setFixedWidth(42);
    layout->addWidget(time);
    auto *place = new ThemedLabel(
        booking.specialty + QStringLiteral(" · ") + booking.doctorName + QStringLiteral(" · ") + booking.site, 12,
        QFont::Normal, PBXTheme::muted, row);
    place->setElideMode(Qt::ElideRight);
    layout->addWidget(place, 1);
    layout->addSpacing(4);
    // A booking waiting to be relocated says so in place of its status, while the colour still
    // follows the status. A missing flag counts as false, and a status without a known text is
    // shown as the platform sent it.
    const QString label = booking.needsRelocation.value_or(false)
        ? QStringLiteral("Por reubicar")
        : WizText::status().value(booking.status, booking.status);
    layout->addWidget(new WizPill(label, WizText::tone(booking.status), row));
    if (booking.priority())
        layout->addWidget(new WizPill(QStringLiteral("Prioritaria"), PBXTheme::accent, row));
    if (current) {
        // Cancelling takes two presses: the first puts this question in the row in place of its
        // actions, the second sends it. The link holds the whole booking as drawn, so the platform
        // receives the version the agent was looking at.
        if (m_cancelling == booking.id) {
            layout->addWidget(new ThemedLabel(
                QStringLiteral("¿Cancelar y liberar el cupo?"), 11, QFont::Normal, PBXTheme::muted, row));
            auto *yes = new WizLink(
                QStringLiteral("Sí, cancelar"), PBXTheme::accent, [this, booking] { confirmCancel(booking); }, row);
            yes->setEnabled(!m_busy);
            layout->addWidget(yes);
            layout->addWidget(new WizLink(
                QStringLiteral("No"), PBXTheme::muted, [this] { keepBooking(); }, row));
        } else {
            layout->addWidget(new WizLink(
                QStringLiteral("Reprogramar"), PBXTheme::accent, [this, booking] { reschedule(booking); }, row));
            layout->addWidget(new WizLink(
                QStringLiteral("Cancelar"), PBXTheme::accent, [this, id = booking.id] { askCancel(id); }, row));
        }
    }
    return row;
}

void PatientStepView::buildNewCard()
{
    if (m_newCard) {
        m_newCard->hide();
        m_newCard->deleteLater();
    }
    // Notes which draft the form was built for. While the number matches, `renderNewCard` only
    // updates the existing widgets and the typed text stays in them.
    m_formRun = m_draftRun;
    auto *card = new WizCard(this);
    card->setObjectName(QStringLiteral("new"));
    m_newCard = card;
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new Badge(QStringLiteral("person.badge.plus"), 40, 18, card));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_newTitle = new ThemedLabel(QString(), 15, QFont::DemiBold, PBXTheme::ink, card);
    m_newSubtitle = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, card);
    titles->addWidget(m_newTitle);
    titles->addWidget(m_newSubtitle);
    head->addLayout(titles);
    head->addStretch(1);
    card->content()->addLayout(head);
    m_newKinds = new KindPicker(
        m_typification, QList<QString>{WizTyp::appointmentRequest, generalInfo, WizTyp::dropped, systemFailure}, card);
    connect(m_newKinds, &KindPicker::valueChanged, this, [this](const QString &code) { chooseKind(code); });
    card->content()->addWidget(m_newKinds);

    // The form stays while the kind changes, so what was typed (a half-chosen birth date too) is kept.
    m_newForm = new QWidget(card);
    auto *form = tightColumn(m_newForm, 12);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // The fields start from a copy of the draft and from then on write to it through `editDraft`;
    // nothing copies the draft back into them, which is why a new draft needs a new form.
    const WizPatient d = m_draft.value_or(WizPatient());
    auto *first = new QLineEdit(d.firstName);
    first->setObjectName(QStringLiteral("firstName"));
    connect(first, &QLineEdit::textEdited, this,
        [this](const QString &v) { editDraft([&v](WizPatient &p) { p.firstName = v; }); });
    auto *last = new QLineEdit(d.lastName);
    last->setObjectName(QStringLiteral("lastName"));
    connect(last, &QLineEdit::textEdited, this,
        [this](const QString &v) { editDraft([&v](WizPatient &p) { p.lastName = v; }); });
    auto *phone = new QLineEdit(m_phoneNumber);
    phone->setObjectName(QStringLiteral("phone"));
    connect(phone, &QLineEdit::textEdited, this, [this](const QString &v) { typePhone(v); });
    auto *sex = new WizMenu(QStringLiteral("Sexo registrado"),
        {{QString(), QStringLiteral("Elegir")}, {QStringLiteral("F"), QStringLiteral("Femenino")},
            {QStringLiteral("M"), QStringLiteral("Masculino")}, {QStringLiteral("I"), QStringLiteral("Indeterminado")}},
        d.sex, m_newForm);
    connect(sex, &WizMenu::selectionChanged, this,
        [this](const QString &v) { editDraft([&v](WizPatient &p) { p.sex = v; }); });
    auto *birth = new BirthDateField(d.birthDate, m_newForm);
    connect(birth, &BirthDateField::valueChanged, this,
        [this](const QString &v) { editDraft([&v](WizPatient &p) { p.birthDate = v; }); });
    grid->addWidget(wizField(QStringLiteral("Nombres"), std::nullopt, first, m_newForm), 0, 0);
    grid->addWidget(wizField(QStringLiteral("Apellidos"), std::nullopt, last, m_newForm), 0, 1);
    grid->addWidget(wizField(QStringLiteral("Teléfono"), std::nullopt, phone, m_newForm), 1, 0);
    grid->addWidget(sex, 1, 1);
    grid->addWidget(birth, 2, 0, 1, 2);
    form->addLayout(grid);
    auto *consents = new QVBoxLayout;
    consents->setSpacing(10);
    consents->setContentsMargins(0, 2, 0, 0);
    // Builds one consent with its switch. `write` is captured by value, because the connection
    // outlives this function, and says which field of the draft the switch changes.
    auto consentRow = [this, consents](bool on, const QString &title, const std::optional<QString> &subtitle,
                          std::function<void(WizPatient &, bool)> write) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        column->addWidget(new ThemedLabel(title, 13, QFont::Normal, PBXTheme::ink, m_newForm));
        if (subtitle)
            column->addWidget(new ThemedLabel(*subtitle, 11, QFont::Normal, PBXTheme::muted, m_newForm));
        row->addLayout(column);
        row->addStretch(1);
        row->addSpacing(12);
        auto *toggle = new PBXSwitch(on, title, m_newForm);
        connect(toggle, &QAbstractButton::toggled, this,
            [this, write](bool value) { editDraft([&](WizPatient &p) { write(p, value); }); });
        row->addWidget(toggle);
        consents->addLayout(row);
    };
    consentRow(d.dataConsent, QStringLiteral("Autoriza el tratamiento de datos"),
        QStringLiteral("queda registrado en esta llamada"), [](WizPatient &p, bool v) { p.dataConsent = v; });
    consentRow(d.smsConsent, QStringLiteral("Autoriza recordatorios por SMS"), std::nullopt,
        [](WizPatient &p, bool v) { p.smsConsent = v; });
    form->addLayout(consents);
    card->content()->addWidget(m_newForm);
    m_newNotesSlot = new QVBoxLayout;
    m_newNotesSlot->setContentsMargins(0, 0, 0, 0);
    card->content()->addLayout(m_newNotesSlot);
    // The previous notes widget went with the old card. Clearing the pointer and its key makes
    // `renderNewCard` put a new one in this card's slot.
    m_newNotes = nullptr;
    m_newNotesKey.clear();
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_newButton = new WizButton(
        QString(), true, [this] { press(); }, card);
    m_newButton->setObjectName(QStringLiteral("primary"));
    row->addWidget(m_newButton);
    card->content()->addLayout(row);
    // Placed beside the dynamic part and not inside it, so that a rebuild, such as the one when a
    // save starts, does not destroy the fields.
    m_dynamicSlot->addWidget(card);
}

void PatientStepView::renderNewCard()
{
    const bool shown = searched() && !m_lookup->found && m_draft;
    if (!shown) {
        // Hidden and not deleted: if the agent changes a digit of the document and then restores
        // it, the form comes back with what he had typed.
        if (m_newCard)
            m_newCard->hide();
        return;
    }
    if (!m_newCard || m_formRun != m_draftRun)
        buildNewCard();
    m_newCard->show();
    m_newTitle->setText(newTitle());
    m_newSubtitle->setText(newSubtitle());
    m_newKinds->setValue(m_typification);
    // A kind that needs no patient hides the fields but leaves them in place, so going back to a
    // request finds them filled in.
    m_newForm->setVisible(WizTyp::needsPatient(m_typification));
    // The notes are rebuilt only when their look changes: between link and editor, or between the
    // caption of a request and that of the other kinds. Going from "request|1" to "request|0"
    // opens the editor, while a change from general information to a dropped call keeps it.
    const QString notesKey
        = (m_typification == WizTyp::appointmentRequest ? QStringLiteral("request|") : QStringLiteral("other|"))
        + QString::number(notesLink());
    if (!m_newNotes || notesKey != m_newNotesKey) {
        m_newNotesKey = notesKey;
        if (m_newNotes) {
            m_newNotes->hide();
            m_newNotes->deleteLater();
        }
        m_newNotes = typify();
        m_newNotes->setParent(m_newCard);
        m_newNotesSlot->addWidget(m_newNotes);
    }
    m_newButton->setText(primaryTitle());
    m_newButton->setEnabled(primaryEnabled());
    m_newButton->updateGeometry();
    // The form is not rebuilt when a save starts, so its fields are locked and released here at
    // each drawing; what is on screen then stays equal to what was sent.
    for (QLineEdit *field : m_newForm->findChildren<QLineEdit *>())
        field->setReadOnly(m_submitting);
}

} // namespace tarnel
