// The agent workspace loader: one page at a time into the client's published lists.

#include "platform/agentworkspacequery.h"
#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/percent.h"
#include "models/callbackgroups.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"

namespace tarnel {

namespace agentworkspace {

// Trimming comes first, so a search of blanks only becomes empty and is treated as no search by
// the pages that use it.
QString searchValue(const QString &search)
{
    return percent::encodeQueryValue(search.trimmed());
}

// The period runs from the day before `now` to 60 days after it, as days of ColombiaTime, whatever
// zone `now` is given in. A throw from here lands in the catch of loadAgentWorkspace() and is
// shown as that page's error.
QString attentionsPath(const QDateTime &now)
{
    const QString from = ColombiaTime::day(ColombiaTime::addDays(-1, now));
    const QString to = ColombiaTime::day(ColombiaTime::addDays(60, now));
    // Only whole day texts go into the query.
    if (!ColombiaTime::parseDay(from) || !ColombiaTime::parseDay(to))
        throw PhoneError(QStringLiteral("No se pudo calcular el periodo de las atenciones."));
    return QStringLiteral("/appointments/bookings?from=") + from + QStringLiteral("&to=") + to;
}

} // namespace agentworkspace

namespace {

// "?<key>=<value>", or a lone "?" for an empty value.
QString optionalQuery(const char *key, const QString &value)
{
    if (value.isEmpty())
        return QStringLiteral("?");
    // The value is joined as it is, so it must already be encoded; both callers pass the result of
    // searchValue(). Key "number" with value "300" gives "?number=300".
    return QLatin1Char('?') + QLatin1String(key) + QLatin1Char('=') + value;
}

} // namespace

// Each page follows one pattern: without the permission its list is emptied and nothing is
// requested; otherwise the answer is awaited, the guard is checked and only then is the list
// published. Failures are gathered in one place and reported at the end.
QCoro::Task<> PBXClient::loadAgentWorkspace(AgentWorkspacePage page, QString search)
{
    // Current while both the generation and the session scope are the ones of the start.
    const KeyGuard current(this, [this] { return std::pair(m_generation, sessionScope()); });
    agentWorkspaceBusy.set(true);
    agentWorkspaceError.set(QString());
    const QString text = agentworkspace::searchValue(search);

    std::exception_ptr failure;
    try {
        switch (page.value()) {
        case AgentWorkspacePage::attentions:
            if (!appointmentsAllowed()) {
                appointmentBookings.set({});
                break;
            }
            {
                const AppointmentBookingList list = co_await request<AppointmentBookingList>(
                    agentworkspace::attentionsPath(QDateTime::currentDateTimeUtc()));
                // The session may have changed, or the client gone, during the wait, so no member
                // may be touched before this check. Leaving with the busy flag set is fine after a
                // reset(), which has already cleared it.
                if (!current.current())
                    co_return;
                appointmentBookings.set(list.bookings);
            }
            break;
        case AgentWorkspacePage::callbacks:
            if (!callbacksAllowed()) {
                workspaceCallbacks.set({});
                break;
            }
            {
                const WorkspaceCallbackList list
                    = co_await request<WorkspaceCallbackList>(QStringLiteral("/callbacks"));
                if (!current.current())
                    co_return;
                workspaceCallbacks.set(list.entries);
                // The pending keys are derived from the very list just published, so the two must
                // be set together.
                pendingCallbackKeys.set(CallbackGroups::pendingKeys(list.entries));
            }
            break;
        // Nothing is requested for this page; the load only clears the error and ends the busy
        // state.
        case AgentWorkspacePage::appointments:
            break;
        case AgentWorkspacePage::history:
            if (!historyAllowed()) {
                workspaceHistory.set({});
                break;
            }
            {
                const WorkspaceHistoryPage list = co_await request<WorkspaceHistoryPage>(
                    QStringLiteral("/history") + optionalQuery("number", text));
                if (!current.current())
                    co_return;
                workspaceHistory.set(list.calls);
            }
            break;
        case AgentWorkspacePage::contacts:
            if (!contactsAllowed()) {
                appointmentPatients.set({});
                workspaceContacts.set({});
                break;
            }
            // This page has two sources: patients for a user with appointment rights, CRM contacts
            // for the others. A successful answer from one empties the other's list, so results of
            // both are not shown together.
            if (appointmentsAllowed()) {
                // Counted on the encoded text: one escaped character is already a search.
                if (text.size() < 2) {
                    // A search of "a" counts 1 and only empties the list; "ab" counts 2 and is
                    // sent.
                    appointmentPatients.set({});
                    break;
                }
                const AppointmentPatientList list
                    = co_await request<AppointmentPatientList>(QStringLiteral("/appointments/patients?q=") + text);
                if (!current.current())
                    co_return;
                appointmentPatients.set(list.patients);
                workspaceContacts.set({});
            } else {
                // There is no minimum length on this side: an empty search still asks, with a lone
                // "?".
                const WorkspaceContactPage list = co_await request<WorkspaceContactPage>(
                    QStringLiteral("/crm/contacts") + optionalQuery("q", text));
                if (!current.current())
                    co_return;
                workspaceContacts.set(list.contacts);
                appointmentPatients.set({});
            }
            break;
        }
    } catch (...) {
        // The failure is only kept here, because whether it may be shown depends on the guard
        // check below. The Cancelled that requestBody() throws after a reset arrives here too and
        // is dropped by that check.
        failure = std::current_exception();
    }
    // A load overtaken by another session (or by the client's end) leaves everything to that session.
    if (!current.current())
        co_return;
    // A failed request leaves the page's earlier list in place and adds the error text beside it.
    if (failure)
        agentWorkspaceError.set(errorDescription(failure));
    // Success, a missing permission and a failure all come through here, so a load that is still
    // current does not leave the page busy.
    agentWorkspaceBusy.set(false);
}

} // namespace tarnel
