/*
 * Finds patients and contacts and shows them as cards whose button puts the number in the dial
 * field. Typing writes to the workspace's search state and asks for a render(), while Enter or the
 * search button starts a load on the platform client. When the client reports a change, render()
 * brings the field, its hint text and the button in line with that state and passes on to
 * showResults(), which rebuilds the cards only if their content differs. Patients come before
 * contacts, and m_cards and m_prepare follow that same order.
 */
#include "workspace/contactspage.h"

#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "common/coalescedrefresh.h"
#include "common/detach.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "workspace/agentworkspace.h"
#include "workspace/workspacetext.h"
#include "workspace/workspacewidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnel {

using namespace workspace;

namespace {

// Builds the view of one entry and hands its button back through prepare, so the caller decides
// what a press does. The entry's data comes from the workspace::contactCard() overloads.
QWidget *contactCard(const ContactCardData &data, QWidget *parent, QPushButton **prepare)
{
    auto *card = new Surface(PBXTheme::soft, 1.0, 12, std::nullopt, parent);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto *badge = plainTextLabel(initials(data.name), card);
    // A side of 42 with the radius of 21 below makes the badge a circle.
    badge->setFixedSize(42, 42);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(PBXTheme::font(11, QFont::DemiBold));
    badge->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:21px;")
                             .arg(css(PBXTheme::accent), css(PBXTheme::accentBG)));
    row->addWidget(badge);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The names come from the platform and have any length: they give up width, never the call button.
    auto *name = new ThemedLabel(
        data.name.isEmpty() ? QStringLiteral("Sin nombre") : data.name, 14, QFont::DemiBold, PBXTheme::ink, card);
    name->setElideMode(Qt::ElideRight);
    texts->addWidget(name);
    auto *detail = new ThemedLabel(data.detail.isEmpty() ? QStringLiteral("Sin datos adicionales") : data.detail, 11,
        QFont::Normal, PBXTheme::muted, card);
    detail->setElideMode(Qt::ElideRight);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    // Only the masked number is drawn on the card; the full one is used by the click handler that
    // showResults() connects.
    auto *phone = new ThemedLabel(maskedPhone(data.phone), 12, QFont::Normal, PBXTheme::muted, card);
    phone->setObjectName(QStringLiteral("maskedPhone"));
    phone->setSteadyDigits(true);
    row->addWidget(phone);
    auto *button = filledButton(
        QStringLiteral("Preparar llamada"), PBXTheme::ink, PBXTheme::card, 8, 30, 12, QFont::Medium, card);
    button->setIcon(glyphIcon(QStringLiteral("phone"), PBXTheme::ink, 12));
    // An entry without a number still gets its card, but its button is disabled and prepare()
    // returns false for it.
    button->setEnabled(!data.phone.isEmpty());
    row->addWidget(button);
    *prepare = button;
    return card;
}

} // namespace

ContactsPage::ContactsPage(PhoneModel &phone, PBXClient &pbx, AgentWorkspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_workspace(workspace)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *bar = new QWidget(this);
    bar->setMaximumWidth(620);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    // Starts from the search text held by the workspace, so a page made anew shows the last
    // search.
    m_field = new QLineEdit(workspace.state().search, bar);
    m_field->setFont(PBXTheme::font(13));
    m_field->setClearButtonEnabled(false);
    barRow->addWidget(m_field, 1);
    m_field->setFixedHeight(32);
    // The style sheet holds the colours as text, so it is written once now and again after each
    // appearance change. Using the field as the context object ends the connection together with
    // the field.
    const auto style = [this] {
        m_field->setStyleSheet(QStringLiteral("QLineEdit{color:%1;background:%2;border:1px solid %3;border-radius:8px;"
                                              "padding:0 10px;}")
                                   .arg(css(PBXTheme::ink), css(PBXTheme::card), css(PBXTheme::line)));
    };
    style();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, m_field, style);
    m_search = filledButton(QStringLiteral("Buscar"), PBXTheme::ink, PBXTheme::soft, 8, 32, 13, QFont::Medium, bar);
    const auto searchIcon
        = [this] { m_search->setIcon(glyphIcon(QStringLiteral("magnifyingglass"), PBXTheme::ink, 12, QFont::Medium)); };
    searchIcon();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, m_search, searchIcon);
    barRow->addWidget(m_search);
    column->addWidget(bar);
    // textEdited reports the user's edits but not setText(), so the text that render() puts in the
    // field does not come back here as a new edit.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_workspace.state().search = text;
        m_refresh->request();
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(m_search, &QPushButton::clicked, this, [this] { search(); });

    // The results have a region of their own: the list moves there, never over the field the user types in.
    m_resultsArea = new QWidget(this);
    m_results = new QVBoxLayout(m_resultsArea);
    m_results->setContentsMargins(0, 0, 0, 0);
    m_results->setSpacing(16);
    column->addWidget(m_resultsArea);

    m_refresh = new CoalescedRefresh(this, [this] { render(); });
    connect(pbx.anyChange(), &ChangeNotifier::changed, this, [this] { m_refresh->request(); });
    // The compared strings hold no colours, so the list is emptied to force a rebuild. A new list
    // has at least one entry and therefore differs from an empty one.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] {
        // The cards carry the colours of the appearance they were made in.
        m_resultsDrawn.clear();
        m_refresh->request();
    });
    render();
}

ContactsPage::~ContactsPage()
{
    // Goes before the members that its render() callback reads.
    delete m_refresh;
}

void ContactsPage::search()
{
    // The text as typed: the loader trims it and applies the patients' minimum.
    m_workspace.state().search = m_field->text();
    detach(m_pbx.loadAgentWorkspace(AgentWorkspacePage::contacts, m_field->text()));
}

bool ContactsPage::prepare(int index)
{
    // value() gives null for an index outside the list, so a bad index returns false just like a
    // disabled button.
    QPushButton *button = m_prepare.value(index);
    if (!button || !button->isEnabled())
        return false;
    // click() emits the same signal as a press by the user, so both run the handler connected in
    // showResults().
    button->click();
    return true;
}

void ContactsPage::render()
{
    const bool patients = m_pbx.appointmentsAllowed();
    const QString text = m_workspace.state().search;
    // Written only on a difference, because setText() moves the cursor to the end and drops the
    // undo history, which would disturb someone typing in the middle.
    if (m_field->text() != text)
        m_field->setText(text);
    m_field->setPlaceholderText(
        patients ? QStringLiteral("Nombre, documento o teléfono") : QStringLiteral("Nombre, empresa o teléfono"));
    m_search->setEnabled(searchEnabled(text, patients));

    const QList<AppointmentPatient> &found = m_pbx.appointmentPatients.get();
    const QList<WorkspaceContact> &contacts = m_pbx.workspaceContacts.get();
    // The results move when the patients or contacts found change.
    QString key;
    // The key is made of ids alone: a result whose name or phone changed under the same id does
    // not count as a change of the list, so it sets off no movement.
    for (const AppointmentPatient &patient : found)
        key += patient.id;
    for (const WorkspaceContact &contact : contacts)
        key += contact.id;
    PictureTransition::runIf(m_resultsKey.changes(key), m_resultsArea, PictureTransition::Kind::fade,
        MotionTiming::spring(0.42, 0.84), [&] { showResults(text, patients); });
}

void ContactsPage::showResults(const QString &text, bool patients)
{
    const QList<AppointmentPatient> &found = m_pbx.appointmentPatients.get();
    const QList<WorkspaceContact> &contacts = m_pbx.workspaceContacts.get();
    // Both kinds are turned into one type, so the comparison and the card loop below need no
    // distinction between patient and contact.
    QList<ContactCardData> entries;
    for (const AppointmentPatient &patient : found)
        entries.append(workspace::contactCard(patient));
    for (const WorkspaceContact &contact : contacts)
        entries.append(workspace::contactCard(contact));
    // The cards are made anew only when what they show changed: a publication that changes nothing of theirs (the
    // callbacks' refresh every few seconds, a letter typed in the field, the same results again) keeps hover, focus
    // and the pressed button as they are.
    QStringList drawn{showsPatientHint(text, patients) ? QStringLiteral("hint") : QString()};
    // Each field that a card shows or dials is compared. The full phone number is used, since two
    // different numbers could look the same once masked.
    for (const ContactCardData &data : std::as_const(entries))
        drawn << data.id << data.name << data.detail << data.phone;
    if (drawn == m_resultsDrawn)
        return;
    m_resultsDrawn = drawn;

    // The layout item and its widget are separate objects and both are deleted. The buttons go
    // with their cards, which is why m_prepare, a list of plain pointers, has to be cleared as
    // well.
    while (QLayoutItem *item = m_results->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_cards.clear();
    m_prepare.clear();
    m_stateTitle.clear();

    // The hint goes before the empty-result block, so a search text that is too short is not
    // reported as a search without matches. Cards are still added below the hint if the client
    // holds results; with cards and no hint, the title stays empty.
    if (showsPatientHint(text, patients)) {
        m_stateTitle = QStringLiteral("Busca un paciente");
        m_results->addWidget(emptyBlock(m_stateTitle,
            QStringLiteral("Escribe al menos dos caracteres para proteger y limitar los resultados."),
            QStringLiteral("tray"), m_resultsArea));
    } else if (found.isEmpty() && contacts.isEmpty()) {
        m_stateTitle = QStringLiteral("Sin resultados");
        m_results->addWidget(emptyBlock(m_stateTitle, QStringLiteral("No encontramos coincidencias en esta empresa."),
            QStringLiteral("tray"), m_resultsArea));
    }

    for (const ContactCardData &data : std::as_const(entries)) {
        QPushButton *button = nullptr;
        m_results->addWidget(contactCard(data, m_resultsArea, &button));
        // A copy for the handler, because entries ends with this function while the button stays.
        const QString number = data.phone;
        connect(button, &QPushButton::clicked, this, [this, number] {
            // Prepared only: the agent places the call from the softphone page.
            m_phone.setDial(number);
            m_phone.section.set(QStringLiteral("phone"));
        });
        // Added together with the button, so one index leads to the same card in both lists. The
        // phone is stored masked, as the card shows it.
        m_cards.append({data.name, data.detail, maskedPhone(data.phone)});
        m_prepare.append(button);
    }
}

} // namespace tarnel
