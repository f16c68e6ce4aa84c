// The appointments back office: the loader of the catalogue, slots, templates and blocks, and the writing calls.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/percent.h"
#include "platform/errortext.h"

#include <QStringList>

namespace tarnel {

// Nothing is published until every answer is in, so a failed load leaves the earlier catalogue,
// slots, templates and blocks as they were. Without the read permission it returns before touching
// any state, the busy flag included.
QCoro::Task<> PBXClient::loadAppointments(AppointmentQuery query)
{
    if (!appointmentsAllowed())
        co_return;
    const QUuid revision = QUuid::createUuid();
    // The member holds the newest load's mark and the local copy this load's own. A second call
    // overwrites the member, so the first finds a mismatch after its waits and gives up.
    m_appointmentsRevision = revision;
    appointmentsBusy.set(true);
    appointmentError.set(QString());

    const KeyGuard alive(this);
    const auto newest = [this, revision] { return m_appointmentsRevision == revision; };
    std::exception_ptr failure;
    AppointmentCatalog catalog;
    AppointmentSlotList slotList;
    AppointmentTemplateList templateList;
    AppointmentBlockList blockList;
    try {
        const QString slotsPath = query.path();
        // Both on their way before the first wait; the catalogue is awaited first.
        QCoro::Task<AppointmentCatalog> catalogRequest
            = request<AppointmentCatalog>(QStringLiteral("/appointments/catalog"));
        QCoro::Task<AppointmentSlotList> slotsRequest = request<AppointmentSlotList>(slotsPath);
        // The failure is carried out of the handler because C++ does not allow co_await inside a
        // catch block, and the slot request still has to be awaited.
        std::exception_ptr catalogFailure;
        try {
            catalog = co_await std::move(catalogRequest);
        } catch (...) {
            catalogFailure = std::current_exception();
        }
        if (catalogFailure) {
            // The slot answer is of no use without the catalogue, but its request still ends before the failure.
            try {
                co_await std::move(slotsRequest);
            } catch (...) {
            }
            std::rethrow_exception(catalogFailure);
        }
        slotList = co_await std::move(slotsRequest);
        // Checked before the permission test below, which reads members of the client.
        if (!alive.ownerAlive())
            co_return;
        // For a user who may not manage, both lists stay empty, and publishing them below clears
        // whatever an earlier load had left there.
        if (appointmentsManageAllowed()) {
            templateList = co_await request<AppointmentTemplateList>(QStringLiteral("/appointments/templates"));
            blockList = co_await request<AppointmentBlockList>(QStringLiteral("/appointments/blocks"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken load leaves the busy flag and the error alone: they now belong to the newer
    // one.
    if (!alive.ownerAlive() || !newest())
        co_return;
    if (failure) {
        appointmentError.set(errorDescription(failure));
        appointmentsBusy.set(false);
        co_return;
    }
    appointmentCatalog.set(catalog);
    appointmentSlots.set(slotList.slots);
    appointmentTemplates.set(templateList.templates);
    appointmentBlocks.set(blockList.blocks);
    // Cleared last, so an observer that waits for the flag finds all four values already in place.
    appointmentsBusy.set(false);
}

// An empty id gives the collection's own path, matching the POST that saveAppointment picks; with
// "doctors" and id "7" the result is "/appointments/doctors/7", used with PUT.
QString PBXClient::appointmentItemPath(const QString &collection, const QString &id, const QString &scope) const
{
    static const QStringList collections = {
        QStringLiteral("specialties"), QStringLiteral("sites"), QStringLiteral("doctors"), QStringLiteral("templates")};
    // The scope was read when the editing view loaded, so after a change of user, company or
    // origin it no longer matches and the write stops before a request is made.
    if (scope != sessionScope() || !appointmentsManageAllowed() || !collections.contains(collection))
        throw PhoneError(QStringLiteral("Tu sesión no permite administrar estas agendas."));
    const QString encoded = percent::encodePathSegment(id);
    QString path = QStringLiteral("/appointments/") + collection;
    if (!encoded.isEmpty())
        path += QLatin1Char('/') + encoded;
    return path;
}

// The arguments are taken by value because the coroutine may still need them after the caller's
// own have gone. The new block is only returned: appointmentBlocks is not updated here.
QCoro::Task<AppointmentBlock> PBXClient::createAppointmentBlock(AppointmentBlockInput input, QString scope)
{
    if (scope != sessionScope() || !appointmentsManageAllowed())
        throw PhoneError(QStringLiteral("Tu sesión no permite bloquear estas agendas."));
    co_return co_await request<AppointmentBlock>(
        QStringLiteral("/appointments/blocks"), QStringLiteral("POST"), input.toJson().serialize());
}

QCoro::Task<> PBXClient::removeAppointmentBlock(QString id, QString scope)
{
    // Thrown inside a coroutine, the refusal reaches the caller when it awaits the task, not at
    // the call itself.
    if (scope != sessionScope() || !appointmentsManageAllowed())
        throw PhoneError(QStringLiteral("Tu sesión no permite retirar estos bloqueos."));
    co_await request<EmptyResponse>(
        QStringLiteral("/appointments/blocks/") + percent::encodePathSegment(id), QStringLiteral("DELETE"));
}

} // namespace tarnel
