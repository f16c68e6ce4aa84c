/*
 * Shows one agenda item in a window-modal sheet and saves it: a specialty, a site, a doctor, a
 * schedule or a block of a doctor's time. The constructor puts the item's record into a working
 * copy, buildForm makes the controls for that kind, and their handlers write the user's changes
 * into the copy. While m_loading is true the guarded handlers leave the copy alone, so controls
 * can be refilled from it. save() locks the form and starts send(), which checks the copy, sends
 * it, and then closes the sheet, shows the error or, after a version conflict, hands over to
 * catchUp.
 */
#include "appointments/appointmenteditor.h"

#include "app/focusring.h"
#include "app/namepicker.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/spinner.h"
#include "app/themedlabel.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "common/phoneerror.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "platform/pbxstatuserror.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Colours both the error line under the form and the caption of a marked field.
constexpr ThemeColor systemRed(0xFF3B30, 0xFF453A);
// The sheet's margin on every side.
constexpr int kMargin = 24;

const QString required_message = QStringLiteral("Completa los campos requeridos.");
const QString noSpecialty = QStringLiteral("Selecciona al menos una especialidad.");
const QString scheduleMessage = QStringLiteral("Revisa profesional, especialidad, sede, horas e intervalo de fechas.");
const QString blockMessage = QStringLiteral("Selecciona un profesional y un intervalo válido.");
// The first entry of the doctor, specialty and site pickers. It carries an empty id, so choosing
// it empties that id in the working copy, which problem() then refuses.
const QString choose = QStringLiteral("Selecciona");
// The property naming the specialty of a doctor's toggle.
constexpr char specialtyIdProperty[] = "specialtyId";

// The captions of a record's fields, as its form shows them, for the message of a version conflict.
QString fieldCaption(const QString &key)
{
    static const QHash<QString, QString> captions{{QStringLiteral("name"), QStringLiteral("Nombre")},
        {QStringLiteral("address"), QStringLiteral("Dirección")},
        {QStringLiteral("license"), QStringLiteral("Registro profesional")},
        {QStringLiteral("specialtyIds"), QStringLiteral("Especialidades")},
        {QStringLiteral("slotMinutes"), QStringLiteral("Duración")},
        {QStringLiteral("active"), QStringLiteral("Activo")},
        {QStringLiteral("doctorId"), QStringLiteral("Profesional")},
        {QStringLiteral("specialtyId"), QStringLiteral("Especialidad")},
        {QStringLiteral("siteId"), QStringLiteral("Sede")},
        {QStringLiteral("weekday"), QStringLiteral("Día de la semana")},
        {QStringLiteral("startTime"), QStringLiteral("Hora inicial")},
        {QStringLiteral("endTime"), QStringLiteral("Hora final")},
        {QStringLiteral("validFrom"), QStringLiteral("Vigente desde")},
        {QStringLiteral("validTo"), QStringLiteral("Vigente hasta")}};
    // A key without a caption here is shown as it is, so a new field still appears in the conflict
    // message, only untranslated.
    return captions.value(key, key);
}

// A record brought up to the platform's current version with the user's edits on top: a field the user did not
// touch takes the platform's value, an edited one keeps the edit. `clashes` gets the fields that both changed
// differently, as "Caption" or "Caption («platform text»)", so the user can compare before saving again.
template <typename Item> Item rebased(const Item &base, const Item &mine, const Item &current, QStringList &clashes)
{
    const QJsonObject before = base.toJson().toQJsonObject();
    const QJsonObject edited = mine.toJson().toQJsonObject();
    const QJsonObject now = current.toJson().toQJsonObject();
    // Starting from the platform's record gives the result its id and version. A sheet opened at
    // version 3 while the platform is at 4 yields version 4, which the next save then sends.
    QJsonObject merged = now;
    for (auto field = edited.begin(); field != edited.end(); ++field) {
        const QString key = field.key();
        // The id and version must never be laid over the platform's: the old version would bring
        // the same refusal again. A field equal to its value at opening is no edit.
        if (key == u"id" || key == u"version" || field.value() == before.value(key))
            continue;
        merged.insert(key, field.value());
        const QJsonValue theirs = now.value(key);
        // A clash needs three different values. Opened as "Norte", edited to "Norte 2" and now
        // "Centro" on the platform, the name stays "Norte 2" and is listed as "Nombre («Centro»)";
        // if the platform also has "Norte 2", nothing is listed. Keys ending in "Id" show the
        // caption alone, since an id tells the user nothing.
        if (theirs != before.value(key) && theirs != field.value())
            clashes << (theirs.isString() && !key.endsWith(u"Id")
                    ? QStringLiteral("%1 («%2»)").arg(fieldCaption(key), theirs.toString())
                    : fieldCaption(key));
    }
    return Item::fromJson(merged);
}

// The platform's words for a refusal because the record changed meanwhile; none for any other failure.
std::optional<QString> versionConflict(const std::exception_ptr &failure)
{
    // An exception_ptr can only be looked into by throwing it again. Whatever is caught here ends
    // here, so the caller still holds the failure and can describe it.
    try {
        std::rethrow_exception(failure);
    } catch (const PBXStatusError &refusal) {
        if (refusal.status() == 409)
            return refusal.message();
    } catch (...) {
    }
    return std::nullopt;
}

// Gives a copy of the first item with that id, or nothing. catchUp reads "nothing" as a record
// that has been removed.
template <typename Item> std::optional<Item> withId(const QList<Item> &items, const QString &id)
{
    for (const Item &item : items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

// The pickers edit Bogota wall times, whatever the computer's zone: they hold the wall time itself.
// Held as UTC so that the computer's own zone (and its daylight saving) never moves them.
QDateTime wallTime(const QDateTime &instant)
{
    // Bogota is five hours behind UTC, so the instant 14:30 UTC becomes 09:30, labelled as UTC.
    // The result is only for showing in a picker; fromWallTime turns it back into a real instant.
    const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
    return QDateTime(calendar.date(instant), calendar.time(instant), Qt::UTC);
}

QDateTimeEdit *wallTimePicker(const QDateTime &instant, QWidget *parent)
{
    auto *picker = new QDateTimeEdit(parent);
    // The spec goes in before the value, so the wall time, itself labelled UTC, is not converted
    // to the computer's zone on its way into the picker.
    picker->setTimeSpec(Qt::UTC);
    picker->setDateTime(wallTime(instant));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    return picker;
}

QDateTime fromWallTime(const QDateTime &wall)
{
    // Reads the picker's digits as Bogota time and drops seconds and below, which the display
    // format does not show: 09:30:45 is stored as 09:30:00.
    return ColombiaTime::calendar().at(wall.date(), QTime(wall.time().hour(), wall.time().minute()));
}

QDate bogotaDay(const QString &day, const QDateTime &now)
{
    // Empty or unreadable text falls back to the day of `now`, because a date picker needs some
    // date to show. Only the picker gets this day; the stored text is not changed here.
    const std::optional<QDateTime> parsed = ColombiaTime::parseDay(day);
    return ColombiaTime::calendar().date(parsed ? *parsed : now);
}

QSpinBox *makeStepper(QWidget *parent)
{
    auto *stepper = new QSpinBox(parent);
    // The arrows move by 5, but a typed value such as 12 is accepted as well. A value set from
    // outside the range is pulled to its nearest end, so 300 shows as 240.
    stepper->setRange(5, 240);
    stepper->setSingleStep(5);
    stepper->setPrefix(QStringLiteral("Duración: "));
    stepper->setSuffix(QStringLiteral(" minutos"));
    return stepper;
}

} // namespace

AppointmentEditor::AppointmentEditor(
    AgendaEdit edit, PBXClient &pbx, QString scope, std::function<void()> saved, QWidget *parent, QDateTime now)
    : QDialog(parent)
    , m_edit(std::move(edit))
    , m_pbx(pbx)
    , m_scope(std::move(scope))
    , m_saved(std::move(saved))
    , m_now(now)
    , m_schedule(AppointmentTemplate::madeAt(now))
    , m_blockStart(now)
    , m_blockEnd(now.addSecs(3600))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(m_edit.title());
    // Must come before buildForm: fillSpecialtyToggles works out from width() how much of a
    // specialty's name fits.
    setFixedSize(580, 620);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(18);
    column->addWidget(new ThemedLabel(m_edit.title(), 20, QFont::DemiBold, PBXTheme::ink, this));
    column->addWidget(new ThemedLabel(subtitle(), 13, QFont::Normal, PBXTheme::muted, this));

    // The fields have a parent widget of their own, so redraw() can disable them all at once
    // during a save while the error line stays readable.
    m_form = new QWidget(this);
    auto *form = new QFormLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The record of the item goes into its working copy before the controls show it.
    std::visit(
        [this](const auto &record) {
            using T = std::decay_t<decltype(record)>;
            // A block matches none of these branches: it has no record to copy and starts from the
            // members set above, one hour from `now`.
            if constexpr (std::is_same_v<T, AppointmentSpecialty>)
                m_specialty = record;
            else if constexpr (std::is_same_v<T, AppointmentSite>)
                m_site = record;
            else if constexpr (std::is_same_v<T, AppointmentDoctor>)
                m_doctor = record;
            else if constexpr (std::is_same_v<T, AppointmentTemplate>)
                m_schedule = record;
        },
        m_edit.item);
    // Has to follow the visit above, because the controls take their first values from the working
    // copies.
    buildForm(form);
    column->addWidget(m_form, 1);

    m_errorLabel = new ThemedLabel(QString(), 12, QFont::Normal, systemRed, this);
    m_errorLabel->setWordWrap(true);
    // The text can hold the platform's own words and field values, so it must not be read as rich
    // text. It can be selected with the mouse for copying.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorLabel);

    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("Cancelar"), this);
    // Buttons in a dialog are auto-default: a focused "Cancelar" would otherwise become the
    // default button and take the Return key from "Guardar".
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &AppointmentEditor::askDiscard);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    m_progress = new Spinner(PBXTheme::muted, 14, this);
    buttons->addWidget(m_progress);
    m_saveButton = new QPushButton(QStringLiteral("Guardar"), this);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &AppointmentEditor::save);
    buttons->addWidget(m_saveButton);
    column->addLayout(buttons);

    // Whatever holds the keys shows it, from the control the sheet opens on.
    new FocusRing(this);

    // "Guardar" follows the session and the managing right.
    connect(m_pbx.anyChange(), &ChangeNotifier::changed, this, &AppointmentEditor::redraw);
    // Subscribed only after the form is built, since followCatalog refills pickers and toggles
    // that must exist by then.
    m_pbx.appointmentCatalog.subscribe(this, [this] { followCatalog(); });
    // Sets the first state: the spinner and the empty error line are hidden, and "Guardar" is
    // enabled only if canSave() agrees.
    redraw();
}

AppointmentEditor::~AppointmentEditor() = default;

QString AppointmentEditor::subtitle() const
{
    const std::optional<PBXUser> &user = m_pbx.user();
    // Without a user, or with a user who has no company, a constant name stands in, so the line
    // never begins with the separator.
    const QString company = user && user->company ? user->company->name : QStringLiteral("Tarnel");
    return company + QStringLiteral(" · Hora de Colombia");
}

void AppointmentEditor::buildForm(QFormLayout *form)
{
    m_loading = true;
    // The text is given to the constructor before the signal is connected, so building the form
    // writes nothing back. From then on each change, typed or set by code, goes through `write`.
    const auto lineEdit = [this](const QString &text, const std::function<void(const QString &)> &write) {
        auto *edit = new QLineEdit(text, m_form);
        connect(edit, &QLineEdit::textChanged, this, write);
        return edit;
    };
    // Checked before connecting, for the same reason as in lineEdit: only later changes reach
    // `write`.
    const auto toggle = [this](const QString &title, bool on, const std::function<void(bool)> &write) {
        auto *box = new QCheckBox(m_form);
        setPlainButtonText(box, title);
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, write);
        return box;
    };

    // The case numbers are the positions of the alternatives in the item's variant. followCatalog,
    // the set methods, problem(), send() and catchUp() use the same numbers, so reordering the
    // alternatives means changing all of them together.
    switch (m_edit.item.index()) {
    case 0: // specialty
        m_name = lineEdit(m_specialty.name, [this](const QString &t) { m_specialty.name = t; });
        form->addRow(QStringLiteral("Nombre"), m_name);
        m_minutes = makeStepper(m_form);
        // Set before connecting: a stored duration outside the stepper's range is shown at the
        // limit, but the copy keeps its own value until the stepper changes.
        m_minutes->setValue(m_specialty.slotMinutes);
        connect(m_minutes, &QSpinBox::valueChanged, this, [this](int v) { m_specialty.slotMinutes = v; });
        form->addRow(m_minutes);
        m_active = toggle(QStringLiteral("Activa"), m_specialty.active, [this](bool on) { m_specialty.active = on; });
        form->addRow(m_active);
        break;
    case 1: // site
        m_name = lineEdit(m_site.name, [this](const QString &t) { m_site.name = t; });
        form->addRow(QStringLiteral("Nombre"), m_name);
        m_address = lineEdit(m_site.address, [this](const QString &t) { m_site.address = t; });
        form->addRow(QStringLiteral("Dirección"), m_address);
        m_active = toggle(QStringLiteral("Activa"), m_site.active, [this](bool on) { m_site.active = on; });
        form->addRow(m_active);
        break;
    case 2: { // doctor
        m_name = lineEdit(m_doctor.name, [this](const QString &t) { m_doctor.name = t; });
        form->addRow(QStringLiteral("Nombre"), m_name);
        m_license = lineEdit(m_doctor.license, [this](const QString &t) { m_doctor.license = t; });
        form->addRow(QStringLiteral("Registro profesional"), m_license);
        m_specialtiesCaption = new QLabel(QStringLiteral("Especialidades"), m_form);
        form->addRow(m_specialtiesCaption);
        // Needs m_specialtiesCaption already in the form, because the toggles are inserted in the
        // rows below it. "Activo", added next, therefore ends up under them.
        fillSpecialtyToggles();
        m_active = toggle(QStringLiteral("Activo"), m_doctor.active, [this](bool on) { m_doctor.active = on; });
        form->addRow(m_active);
        break;
    }
    case 3: { // schedule
        m_doctorPicker = new NamePicker(m_form);
        fillDoctorPicker(m_doctorPicker, m_schedule.doctorId);
        // The doctor decides which specialties can be chosen, so the new id is stored first and
        // scheduleDoctorChanged then reads it from the copy.
        connect(m_doctorPicker, &QComboBox::currentIndexChanged, this, [this] {
            m_schedule.doctorId = m_doctorPicker->currentData().toString();
            scheduleDoctorChanged();
        });
        form->addRow(QStringLiteral("Profesional"), m_doctorPicker);
        m_specialtyPicker = new NamePicker(m_form);
        // Clearing and refilling this picker also changes its index. Without the guard, the refill
        // would replace the stored specialty by the empty entry before it could be selected again.
        connect(m_specialtyPicker, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_loading)
                m_schedule.specialtyId = m_specialtyPicker->currentData().toString();
        });
        form->addRow(QStringLiteral("Especialidad"), m_specialtyPicker);
        m_sitePicker = new NamePicker(m_form);
        fillSitePicker();
        connect(m_sitePicker, &QComboBox::currentIndexChanged, this,
            [this] { m_schedule.siteId = m_sitePicker->currentData().toString(); });
        form->addRow(QStringLiteral("Sede"), m_sitePicker);
        m_weekdayPicker = new QComboBox(m_form);
        for (int day = 0; day < 7; ++day)
            m_weekdayPicker->addItem(agendatext::weekdays().at(day), day);
        // Looks the day up by its stored number, not by its label. A number outside 0 to 6 is not
        // found, and the picker then shows no day.
        m_weekdayPicker->setCurrentIndex(m_weekdayPicker->findData(m_schedule.weekday));
        connect(m_weekdayPicker, &QComboBox::currentIndexChanged, this,
            [this] { m_schedule.weekday = m_weekdayPicker->currentData().toInt(); });
        form->addRow(QStringLiteral("Día de la semana"), m_weekdayPicker);
        m_startTime = lineEdit(m_schedule.startTime, [this](const QString &t) { m_schedule.startTime = t; });
        form->addRow(QStringLiteral("Hora inicial (HH:mm)"), m_startTime);
        m_endTime = lineEdit(m_schedule.endTime, [this](const QString &t) { m_schedule.endTime = t; });
        form->addRow(QStringLiteral("Hora final (HH:mm)"), m_endTime);
        m_minutes = makeStepper(m_form);
        m_minutes->setValue(m_schedule.slotMinutes);
        connect(m_minutes, &QSpinBox::valueChanged, this, [this](int v) { m_schedule.slotMinutes = v; });
        form->addRow(m_minutes);
        m_validFrom = new QDateEdit(bogotaDay(m_schedule.validFrom, m_now), m_form);
        m_validFrom->setCalendarPopup(true);
        m_validFrom->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Reading never writes back: the stored text stays until a date is picked (the picker also signals the dates
        // the sheet shows it).
        connect(m_validFrom, &QDateEdit::userDateChanged, this, [this](QDate d) {
            if (!m_loading)
                m_schedule.validFrom = d.toString(QStringLiteral("yyyy-MM-dd"));
        });
        form->addRow(QStringLiteral("Vigente desde"), m_validFrom);
        // An empty validTo is what "no end date" means in the copy. Ticking the box empties it;
        // clearing the box fills in a day from openEndDay, and showValidTo then brings up the row
        // with that day.
        m_openEnd = toggle(QStringLiteral("Sin fecha final"), m_schedule.validTo.isEmpty(), [this](bool on) {
            m_schedule.validTo = on ? QString() : openEndDay(m_schedule.validFrom, QDateTime::currentDateTimeUtc());
            showValidTo();
        });
        form->addRow(m_openEnd);
        m_validTo = new QDateEdit(m_form);
        m_validTo->setCalendarPopup(true);
        m_validTo->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        connect(m_validTo, &QDateEdit::userDateChanged, this, [this](QDate d) {
            if (!m_loading)
                m_schedule.validTo = d.toString(QStringLiteral("yyyy-MM-dd"));
        });
        m_validToRow = m_validTo;
        form->addRow(QStringLiteral("Vigente hasta"), m_validTo);
        // Comes after the row has been added, since only a row that is in the form can be hidden
        // or shown.
        showValidTo();
        m_active = toggle(QStringLiteral("Activo"), m_schedule.active, [this](bool on) { m_schedule.active = on; });
        form->addRow(m_active);
        // Showing an existing schedule is a change of doctor from the new template's empty one.
        m_loading = false;
        // Fills the specialty picker for the first time. It would return at once if m_loading were
        // still true, leaving the picker empty, which is why the flag is lowered just before.
        scheduleDoctorChanged();
        break;
    }
    default: { // block
        m_doctorPicker = new NamePicker(m_form);
        fillDoctorPicker(m_doctorPicker, m_blockDoctor);
        connect(m_doctorPicker, &QComboBox::currentIndexChanged, this,
            [this] { m_blockDoctor = m_doctorPicker->currentData().toString(); });
        form->addRow(QStringLiteral("Profesional"), m_doctorPicker);
        m_start = wallTimePicker(m_blockStart, m_form);
        // The picker holds a wall time labelled UTC, so its value must pass through fromWallTime
        // before it is stored as an instant.
        connect(m_start, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &wall) {
            if (!m_loading)
                m_blockStart = fromWallTime(wall);
        });
        form->addRow(QStringLiteral("Inicio"), m_start);
        m_end = wallTimePicker(m_blockEnd, m_form);
        connect(m_end, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime &wall) {
            if (!m_loading)
                m_blockEnd = fromWallTime(wall);
        });
        form->addRow(QStringLiteral("Fin"), m_end);
        m_reason = lineEdit(m_blockReason, [this](const QString &t) { m_blockReason = t; });
        form->addRow(QStringLiteral("Motivo"), m_reason);
        break;
    }
    }
    m_loading = false;
}

void AppointmentEditor::followCatalog()
{
    // The choices come live from the catalogue; what the user picked stays picked. Refilling a picker is no
    // pick of the user's, so its change handlers stay quiet meanwhile.
    const bool loading = std::exchange(m_loading, true);
    // The specialty and site forms show nothing taken from the catalogue, so they have nothing to
    // refill.
    switch (m_edit.item.index()) {
    case 2:
        fillSpecialtyToggles();
        break;
    case 3:
        fillDoctorPicker(m_doctorPicker, m_schedule.doctorId);
        fillSitePicker();
        fillSpecialtyPicker();
        break;
    case 4:
        fillDoctorPicker(m_doctorPicker, m_blockDoctor);
        break;
    default:
        break;
    }
    // Puts back the earlier value instead of false, so a call made while another method has the
    // handlers quiet does not wake them too soon.
    m_loading = loading;
}

void AppointmentEditor::fillSpecialtyToggles()
{
    auto *form = static_cast<QFormLayout *>(m_form->layout());
    // Removing a row also deletes its toggle. The member list is emptied first, so it never holds
    // a deleted box during the loop.
    for (QCheckBox *box : std::exchange(m_specialtyToggles, {}))
        form->removeRow(box);
    int row = 0;
    QFormLayout::ItemRole role{};
    // Finds the caption's row; each new toggle goes one row further down. With the name in row 0,
    // the licence in row 1 and the caption in row 2, the toggles take rows 3, 4 and so on, in
    // catalogue order.
    form->getWidgetPosition(m_specialtiesCaption, &row, &role);
    // Each toggle is its specialty's, by id: a catalogue published in another order moves the toggles with it.
    for (const AppointmentSpecialty &specialty : m_pbx.appointmentCatalog->specialties) {
        const QString id = specialty.id;
        auto *box = new QCheckBox(m_form);
        // The sheet keeps its size: a name longer than its row ends in "…", whole in the tooltip.
        const int room = width() - 2 * kMargin - box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box)
            - box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) - 8;
        // The room is the 580 of the sheet less 24 on both sides, which leaves 532, less the box's
        // indicator, its spacing and 8 spare.
        const QString shown = box->fontMetrics().elidedText(specialty.name, Qt::ElideRight, room);
        setPlainButtonText(box, shown);
        if (shown != specialty.name)
            box->setToolTip(specialty.name);
        box->setProperty(specialtyIdProperty, id);
        // The ticks come from the working copy, not from the old toggles, so a refill keeps the
        // user's choice. The signal is connected only afterwards, so ticking here does not reorder
        // the list.
        box->setChecked(m_doctor.specialtyIds.contains(id));
        connect(box, &QCheckBox::toggled, this,
            [this, id](bool on) { m_doctor.specialtyIds = toggledSpecialty(m_doctor.specialtyIds, id, on); });
        m_specialtyToggles.append(box);
        form->insertRow(++row, box);
    }
}

void AppointmentEditor::fillSitePicker()
{
    // With the picker's signals blocked, clearing it cannot run the handler that would write an
    // empty site into the copy.
    const QSignalBlocker quiet(m_sitePicker);
    m_sitePicker->clear();
    m_sitePicker->addItem(choose, QString());
    for (const AppointmentSite &site : m_pbx.appointmentCatalog->sites)
        m_sitePicker->addItem(site.name, site.id);
    m_sitePicker->setCurrentIndex(std::max(0, m_sitePicker->findData(m_schedule.siteId)));
}

void AppointmentEditor::fillDoctorPicker(QComboBox *picker, const QString &selection)
{
    const QSignalBlocker quiet(picker);
    picker->clear();
    picker->addItem(choose, QString());
    for (const AppointmentDoctor &doctor : m_pbx.appointmentCatalog->doctors)
        picker->addItem(doctor.name, doctor.id);
    // findData gives -1 for an id that is not in the list, and max turns that into entry 0,
    // "Selecciona". The site and specialty pickers rely on the same step.
    picker->setCurrentIndex(std::max(0, picker->findData(selection)));
}

QList<std::pair<QString, QString>> AppointmentEditor::specialtyChoices(
    const AppointmentCatalog &catalog, const QString &doctorId)
{
    // The empty choice always comes first, so the picker has an entry 0 even when the doctor is
    // unknown or has no specialties.
    QList<std::pair<QString, QString>> choices{{QString(), choose}};
    const auto doctor = std::find_if(
        catalog.doctors.cbegin(), catalog.doctors.cend(), [&](const AppointmentDoctor &d) { return d.id == doctorId; });
    if (doctor == catalog.doctors.cend())
        return choices;
    // Walks the catalogue and not the doctor's own list, so the names come in catalogue order and
    // an id the catalogue lacks is left out.
    for (const AppointmentSpecialty &specialty : catalog.specialties) {
        if (doctor->specialtyIds.contains(specialty.id))
            choices.append({specialty.id, specialty.name});
    }
    return choices;
}

void AppointmentEditor::fillSpecialtyPicker()
{
    // The handlers are silenced through the flag here, not by a signal blocker. The old value is
    // restored at the end because setSchedule and followCatalog call this with the flag already
    // up.
    const bool loading = std::exchange(m_loading, true);
    m_specialtyPicker->clear();
    for (const auto &[id, name] : specialtyChoices(m_pbx.appointmentCatalog(), m_schedule.doctorId))
        m_specialtyPicker->addItem(name, id);
    m_specialtyPicker->setCurrentIndex(std::max(0, m_specialtyPicker->findData(m_schedule.specialtyId)));
    m_loading = loading;
}

void AppointmentEditor::scheduleDoctorChanged()
{
    if (m_loading)
        return;
    const AppointmentCatalog &catalog = m_pbx.appointmentCatalog();
    const auto doctor = std::find_if(catalog.doctors.cbegin(), catalog.doctors.cend(),
        [&](const AppointmentDoctor &d) { return d.id == m_schedule.doctorId; });
    // A specialty that the new doctor also has is kept; any other is cleared before the refill, so
    // the picker falls to "Selecciona" and the user has to choose again.
    if (doctor == catalog.doctors.cend() || !doctor->specialtyIds.contains(m_schedule.specialtyId))
        m_schedule.specialtyId.clear();
    fillSpecialtyPicker();
}

QList<QString> AppointmentEditor::toggledSpecialty(QList<QString> ids, const QString &id, bool on)
{
    // Removing first means an id is never listed twice, even if it is switched on again. A
    // switched-on id goes to the end: "a, b" with "a" on gives "b, a".
    ids.removeAll(id);
    if (on)
        ids.append(id);
    return ids;
}

QString AppointmentEditor::openEndDay(const QString &validFrom, const QDateTime &now)
{
    const std::optional<QDateTime> from = ColombiaTime::parseDay(validFrom);
    // Thirty days after the start: a start on the 1st of a 31-day month proposes the 31st. If the
    // start cannot be read, the count runs from `now`.
    return ColombiaTime::day(ColombiaTime::addDays(30, from ? *from : now));
}

void AppointmentEditor::showValidTo()
{
    const bool open = m_schedule.validTo.isEmpty();
    if (auto *form = qobject_cast<QFormLayout *>(m_form->layout()))
        form->setRowVisible(m_validToRow, !open);
    if (!open) {
        // The picker signals this date as it would a picked one; with the flag up, the stored text
        // is not rewritten by merely showing it.
        const bool loading = std::exchange(m_loading, true);
        m_validTo->setDate(bogotaDay(m_schedule.validTo, m_now));
        m_loading = loading;
    }
}

// ---- Working copies set from outside ----

void AppointmentEditor::setSpecialty(const AppointmentSpecialty &specialty)
{
    m_specialty = specialty;
    if (m_edit.item.index() == 0) {
        m_name->setText(specialty.name);
        m_minutes->setValue(specialty.slotMinutes);
        m_active->setChecked(specialty.active);
        // The controls have just written their own values into the copy through their handlers.
        // This second assignment restores the given record: 300 minutes would otherwise have
        // become the stepper's limit of 240.
        m_specialty = specialty;
    }
}

void AppointmentEditor::setSite(const AppointmentSite &site)
{
    m_site = site;
    if (m_edit.item.index() == 1) {
        m_name->setText(site.name);
        m_address->setText(site.address);
        m_active->setChecked(site.active);
        // As in setSpecialty, the last word belongs to the given record and not to what the text
        // fields made of it.
        m_site = site;
    }
}

void AppointmentEditor::setDoctor(const AppointmentDoctor &doctor)
{
    m_doctor = doctor;
    if (m_edit.item.index() == 2) {
        const bool loading = std::exchange(m_loading, true);
        m_name->setText(doctor.name);
        m_license->setText(doctor.license);
        m_active->setChecked(doctor.active);
        for (QCheckBox *box : std::as_const(m_specialtyToggles)) {
            // Blocked because the handler would move each newly ticked id to the end of the list.
            // The box's id comes from its property, so the order of the toggles does not matter.
            const QSignalBlocker quiet(box);
            box->setChecked(doctor.specialtyIds.contains(box->property(specialtyIdProperty).toString()));
        }
        m_doctor = doctor;
        m_loading = loading;
    }
}

void AppointmentEditor::setSchedule(const AppointmentTemplate &schedule)
{
    m_schedule = schedule;
    if (m_edit.item.index() != 3)
        return;
    // The controls show the copy as it is: none of their change rules may rewrite it meanwhile.
    const bool loading = std::exchange(m_loading, true);
    m_doctorPicker->setCurrentIndex(std::max(0, m_doctorPicker->findData(schedule.doctorId)));
    // Filled straight after the doctor is shown: the choices depend on the doctor id in the copy,
    // and scheduleDoctorChanged does nothing while m_loading is true.
    fillSpecialtyPicker();
    m_sitePicker->setCurrentIndex(std::max(0, m_sitePicker->findData(schedule.siteId)));
    m_weekdayPicker->setCurrentIndex(m_weekdayPicker->findData(schedule.weekday));
    m_startTime->setText(schedule.startTime);
    m_endTime->setText(schedule.endTime);
    m_minutes->setValue(schedule.slotMinutes);
    m_validFrom->setDate(bogotaDay(schedule.validFrom, m_now));
    {
        // This toggle's handler does not look at m_loading. Left unblocked, it would replace the
        // given end date by the proposed one, or empty it.
        const QSignalBlocker quiet(m_openEnd);
        m_openEnd->setChecked(schedule.validTo.isEmpty());
    }
    m_active->setChecked(schedule.active);
    // Restores what unguarded handlers, such as those of the pickers and the stepper, have written
    // meanwhile. It must precede showValidTo, which reads validTo from the copy.
    m_schedule = schedule;
    showValidTo();
    m_loading = loading;
}

void AppointmentEditor::setBlock(
    const QString &doctorId, const QDateTime &start, const QDateTime &end, const QString &reason)
{
    m_blockDoctor = doctorId;
    m_blockStart = start;
    m_blockEnd = end;
    m_blockReason = reason;
    if (m_edit.item.index() == 4) {
        const bool loading = std::exchange(m_loading, true);
        m_doctorPicker->setCurrentIndex(std::max(0, m_doctorPicker->findData(doctorId)));
        m_start->setDateTime(wallTime(start));
        m_end->setDateTime(wallTime(end));
        m_reason->setText(reason);
        m_loading = loading;
        // Only the doctor and the reason are set again, since their handlers ignore m_loading. The
        // two time handlers respect it, so start and end still hold the given instants, seconds
        // included.
        m_blockDoctor = doctorId;
        m_blockReason = reason;
    }
}

// ---- Checks and save ----

void AppointmentEditor::required(const QString &text)
{
    if (text.trimmed().isEmpty())
        throw PhoneError(required_message);
}

bool AppointmentEditor::clockTime(const QString &text)
{
    // Anchored as a whole: a "$" would also accept a line break after the minutes.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("([01]\\d|2[0-3]):[0-5]\\d")));
    // Two digits are required for the hour: "09:30" passes, "9:30" and "24:00" do not. problem()
    // depends on this when it compares two times as text.
    return pattern.match(text).hasMatch();
}

AppointmentEditor::Problem AppointmentEditor::problem() const
{
    const auto blank = [](const QString &text) { return text.trimmed().isEmpty(); };
    switch (m_edit.item.index()) {
    case 0:
        if (blank(m_specialty.name))
            return {required_message, m_name};
        break;
    case 1:
        if (blank(m_site.name))
            return {required_message, m_name};
        break;
    case 2:
        if (blank(m_doctor.name))
            return {required_message, m_name};
        // With an empty catalogue there is no toggle to point at, so the message comes without a
        // field, and markField accepts that.
        if (m_doctor.specialtyIds.isEmpty())
            return {noSpecialty, m_specialtyToggles.isEmpty() ? nullptr : m_specialtyToggles.constFirst()};
        break;
    case 3: {
        // One message for every schedule check; the mark shows which control it is about.
        const AppointmentTemplate &s = m_schedule;
        if (s.doctorId.isEmpty())
            return {scheduleMessage, m_doctorPicker};
        if (s.specialtyId.isEmpty())
            return {scheduleMessage, m_specialtyPicker};
        if (s.siteId.isEmpty())
            return {scheduleMessage, m_sitePicker};
        if (!clockTime(s.startTime))
            return {scheduleMessage, m_startTime};
        // Times of the form HH:mm sort as text just as they do by the clock, so "09:30" is less
        // than "10:00". Equal times are refused, and the mark goes to the end time in both cases.
        if (!clockTime(s.endTime) || !(s.startTime < s.endTime))
            return {scheduleMessage, m_endTime};
        // Compared as text, which works because the pickers store year, month and day in that
        // order with leading zeros. The last day may equal the first, and an empty end is not
        // checked.
        if (!s.validTo.isEmpty() && s.validTo < s.validFrom)
            return {scheduleMessage, m_validTo};
        break;
    }
    default:
        if (blank(m_blockReason))
            return {required_message, m_reason};
        if (m_blockDoctor.isEmpty())
            return {blockMessage, m_doctorPicker};
        // The end must be later than the start; a block of no length is refused.
        if (!(m_blockEnd > m_blockStart))
            return {blockMessage, m_end};
        break;
    }
    // An empty message is the sign that everything passed; send() tests for just that.
    return {};
}

QString AppointmentEditor::validationError() const
{
    return problem().message;
}

QWidget *AppointmentEditor::invalidField() const
{
    return problem().field;
}

void AppointmentEditor::markField(QWidget *field)
{
    clearMark();
    if (!field)
        return;
    auto *form = qobject_cast<QFormLayout *>(m_form->layout());
    // The specialty toggles span their rows and have no label of their own, so for them the shared
    // caption "Especialidades" is coloured instead.
    QWidget *caption = form ? form->labelForField(field) : nullptr;
    if (!caption && m_specialtyToggles.contains(field))
        caption = m_specialtiesCaption;
    if (caption) {
        QPalette palette = caption->palette();
        palette.setColor(QPalette::WindowText, systemRed.resolve());
        caption->setPalette(palette);
    }
    m_markedCaption = caption;
    m_markedField = field;
    field->setProperty("invalid", true);
    field->setFocus(Qt::OtherFocusReason);
}

void AppointmentEditor::clearMark()
{
    // An empty palette lets the caption take its inherited colours again, and an invalid QVariant
    // removes the property from the field instead of setting it to false.
    if (m_markedCaption)
        m_markedCaption->setPalette(QPalette());
    if (m_markedField)
        m_markedField->setProperty("invalid", QVariant());
    m_markedCaption = nullptr;
    m_markedField = nullptr;
}

bool AppointmentEditor::canSave() const
{
    // The scope is the one the sheet was opened with. After a change of session it no longer
    // matches, so a sheet left open cannot save into the new one.
    return !m_busy && m_pbx.appointmentsManageAllowed() && m_scope == m_pbx.sessionScope();
}

void AppointmentEditor::save()
{
    if (m_busy)
        return;
    m_error.clear();
    // Raised before send() starts, so a second click finds it set. It stays up through catchUp as
    // well, and comes down in finishSave or after a successful save.
    m_busy = true;
    redraw();
    detach(send());
}

QCoro::Task<> AppointmentEditor::send()
{
    clearMark();
    // Checked before anything is sent; the first failing check is the message, and its field is marked.
    const Problem invalid = problem();
    if (!invalid.message.isEmpty()) {
        // The order matters: finishSave enables the form again, and markField then gives the field
        // the focus, which a disabled control cannot take.
        finishSave(invalid.message);
        markField(invalid.field);
        co_return;
    }
    // The save belongs to the presenter as much as to the sheet: it finishes when the sheet has gone.
    const QPointer<AppointmentEditor> self(this);
    // Copied into the coroutine because the member goes with the sheet, while the callback must
    // still run if the sheet is destroyed during the wait.
    const std::function<void()> saved = m_saved;
    std::exception_ptr failure;
    try {
        switch (m_edit.item.index()) {
        case 0:
            co_await m_pbx.saveAppointment(m_specialty, QStringLiteral("specialties"), m_scope);
            break;
        case 1:
            co_await m_pbx.saveAppointment(m_site, QStringLiteral("sites"), m_scope);
            break;
        case 2:
            co_await m_pbx.saveAppointment(m_doctor, QStringLiteral("doctors"), m_scope);
            break;
        case 3:
            co_await m_pbx.saveAppointment(m_schedule, QStringLiteral("templates"), m_scope);
            break;
        default: {
            AppointmentBlockInput input{
                m_blockDoctor, ColombiaTime::instant(m_blockStart), ColombiaTime::instant(m_blockEnd), m_blockReason};
            co_await m_pbx.createAppointmentBlock(std::move(input), m_scope);
            break;
        }
        }
    } catch (...) {
        // Only kept here and dealt with below: C++ does not allow co_await inside a catch block,
        // and catchUp has to be awaited.
        failure = std::current_exception();
    }
    if (failure) {
        // A reset session ends the save silently: the sheet belongs to a session that is gone.
        if (self && !isCancelled(failure)) {
            // Only a saved record can have moved on the platform; a new one refused with 409 (a duplicate
            // name) keeps the platform's own words.
            if (versionConflict(failure) && self->m_edit.item.index() < 4 && !self->editedId().isEmpty())
                co_await self->catchUp(errorDescription(failure));
            else
                self->finishSave(errorDescription(failure));
        } else if (self) {
            // A cancelled save leaves no message; this only unlocks the form.
            self->finishSave(QString());
        }
        co_return;
    }
    // Runs for a successful save even when the sheet has gone. `self` is tested again afterwards,
    // since the callback may itself have removed the sheet.
    if (saved)
        saved();
    if (self) {
        self->dismiss();
        self->m_busy = false;
    }
}

QString AppointmentEditor::editedId() const
{
    return std::visit(
        [](const auto &record) {
            // An alternative without an id member gives empty text, as does a new record whose id
            // is still empty. send() takes either to mean that there is no saved version to catch
            // up with.
            if constexpr (requires { record.id; })
                return record.id;
            else
                return QString();
        },
        m_edit.item);
}

// Ends in one of four ways, each through finishSave if the sheet still exists: the fetch failed,
// the record is gone, its version had not moved, or the user's edits now lie on the current
// version. `refusal` is taken by value so that it lives in the coroutine across the wait.
QCoro::Task<> AppointmentEditor::catchUp(QString refusal)
{
    // The record changed on the platform since the sheet was opened: saving the same version again would be
    // refused for ever. The current version is fetched and the user's edits are laid over it, so that the next
    // "Guardar" can succeed without typing anything again.
    const QPointer<AppointmentEditor> self(this);
    // What the request needs is copied to locals before the wait; no member is touched after it
    // until `self` has been checked.
    PBXClient &pbx = m_pbx;
    const int kind = m_edit.item.index();
    const QString id = editedId();
    std::optional<AppointmentCatalog> catalog;
    std::optional<AppointmentTemplateList> templates;
    std::exception_ptr failure;
    try {
        if (kind == 3)
            templates = co_await pbx.request<AppointmentTemplateList>(QStringLiteral("/appointments/templates"));
        else
            catalog = co_await pbx.request<AppointmentCatalog>(QStringLiteral("/appointments/catalog"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The item and the working copy are unchanged at this point, so pressing "Guardar" sends
        // the old version again and, if it is refused again, repeats the fetch.
        if (m_serverChanged)
            m_serverChanged();
        finishSave(isCancelled(failure) ? QString()
                                        : refusal + QStringLiteral(" No se pudo cargar la versión actual (")
                    + errorDescription(failure) + QStringLiteral("); pulsa «Guardar» para intentarlo de nuevo."));
        co_return;
    }
    QStringList clashes;
    bool found = false;
    bool moved = true;
    const auto catchUpWith = [&](const auto &current, const auto &mine, auto apply) {
        if (!current)
            return;
        found = true;
        // The same version as sent: the refusal had another reason, which the platform's text gives.
        if (current->version == mine.version) {
            moved = false;
            return;
        }
        using Item = std::decay_t<decltype(*current)>;
        // Merged against the record as it was at opening, so this must happen before m_edit.item
        // is replaced. The platform's record then becomes the new base, and a later conflict is
        // compared with that one.
        const Item merged = rebased(std::get<Item>(m_edit.item), mine, *current, clashes);
        m_edit.item = *current;
        apply(merged);
    };
    switch (kind) {
    case 0:
        catchUpWith(withId(catalog->specialties, id), m_specialty, [this](const auto &r) { setSpecialty(r); });
        break;
    case 1:
        catchUpWith(withId(catalog->sites, id), m_site, [this](const auto &r) { setSite(r); });
        break;
    case 2:
        catchUpWith(withId(catalog->doctors, id), m_doctor, [this](const auto &r) { setDoctor(r); });
        break;
    default:
        catchUpWith(withId(templates->templates, id), m_schedule, [this](const auto &r) { setSchedule(r); });
        break;
    }
    // The presenter is told when the record is gone or has a newer version, because what it shows
    // is then out of date. With an unmoved version there is nothing new to tell.
    if (!found || moved) {
        if (m_serverChanged)
            m_serverChanged();
    }
    if (found && !moved) {
        finishSave(refusal);
        co_return;
    }
    if (!found) {
        finishSave(QStringLiteral("Este registro ya no existe en el servidor: otra persona lo retiró. Cancela para "
                                  "volver a la lista actualizada."));
        co_return;
    }
    QString message = QStringLiteral("Otra persona cambió este registro mientras lo editabas. Se cargó la versión "
                                     "actual con tus cambios encima; pulsa «Guardar» para guardarla.");
    if (!clashes.isEmpty())
        message += QStringLiteral(" Revisa antes estos campos, que también cambiaron en el servidor: ")
            + clashes.join(QStringLiteral(", ")) + QLatin1Char('.');
    finishSave(message);
}

void AppointmentEditor::finishSave(const QString &error)
{
    m_error = error;
    // Lowered before redraw(), which reads it to enable the form and, through canSave(), the save
    // button.
    m_busy = false;
    redraw();
}

void AppointmentEditor::redraw()
{
    // The only place where the controls follow m_busy and m_error. Code that changes either must
    // call it afterwards, or the sheet keeps showing the old state.
    m_form->setEnabled(!m_busy);
    m_cancelButton->setEnabled(!m_busy);
    m_saveButton->setEnabled(canSave());
    m_progress->setVisible(m_busy);
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
}

// ---- Closing ----

void AppointmentEditor::askDiscard()
{
    // "Cancelar", Escape and the window's close button all lead here; while a question is up, no
    // second one opens.
    if (m_discardDialog)
        return;
    auto *alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(QStringLiteral("Tarnel"));
    alert->setText(QStringLiteral("¿Descartar los cambios?"));
    QPushButton *keep = alert->addButton(QStringLiteral("Seguir editando"), QMessageBox::RejectRole);
    QPushButton *discard = alert->addButton(QStringLiteral("Descartar"), QMessageBox::DestructiveRole);
    // Both Return and Escape keep the edits, so discarding them takes a deliberate choice of the
    // other button.
    alert->setDefaultButton(keep);
    alert->setEscapeButton(keep);
    // Only this button closes the sheet. "Seguir editando" needs no handler, because closing the
    // question leaves everything as it was.
    connect(discard, &QPushButton::clicked, this, [this] { dismiss(); });
    m_discardDialog = alert;
    alert->open();
}

void AppointmentEditor::dismiss()
{
    if (m_closing)
        return;
    // Set before anything is closed, so reject() and closeEvent() let the closing through instead
    // of asking about discarding.
    m_closing = true;
    if (m_discardDialog)
        m_discardDialog->close();
    // The result is Rejected after a successful save too. Whoever opened the sheet learns of a
    // save from the `saved` callback, not from the result code.
    done(QDialog::Rejected);
}

void AppointmentEditor::reject()
{
    // Escape arrives here. Until dismiss() has run it only asks the question, and during a save it
    // does nothing, so the sheet stays until the answer is in.
    if (m_closing) {
        QDialog::reject();
        return;
    }
    if (!m_busy)
        askDiscard();
}

void AppointmentEditor::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        QDialog::closeEvent(event);
        return;
    }
    // Refused first in every case; if the user then chooses to discard, dismiss() closes the
    // sheet. A close during a save is dropped without a question.
    event->ignore();
    if (!m_busy)
        askDiscard();
}

} // namespace tarnel
