// The in-call form: at most one open draft (`entry`), opened for the current call or from the saved drafts,
// answered, saved on the platform and closed. `formBusy` lets one load or save run at a time; every failure
// ends in `formStatus`, and nothing here drops answers the agent typed.

#include "phone/phonemodel.h"

#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"

namespace tarnel {

namespace {

const QString unsavedStatus = QStringLiteral("Cambios sin guardar");
const QString savedStatus = QStringLiteral("Borrador guardado en PBX");
const QString recoveredStatus = QStringLiteral("Borrador recuperado de PBX");

} // namespace

QCoro::Task<> PhoneModel::openForm(DynamicForm form)
{
    const std::optional<PBXUser> user = m_pbx->user.get();
    if (entry->has_value() || formBusy.get() || !m_pbx->formsAllowed() || !form.published || !user)
        co_return;

    formBusy.set(true);
    const QString callID = pbxCallID.get();
    const QString actorID = user->id;
    // Also watches the model: a load that outlives it is dropped.
    const KeyGuard sameSession(this, [this] { return m_pbx->sessionScope(); });

    std::optional<FormEntry> found;
    std::exception_ptr failure;
    try {
        found = co_await m_pbx->resume(form, callID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!sameSession.ownerAlive())
        co_return;
    // Whatever arrives for a session that is no longer current is dropped, failures included.
    if (!sameSession.current() || (failure && isCancelled(failure))) {
        formBusy.set(false);
        co_return;
    }
    if (failure) {
        formStatus.set(errorDescription(failure));
        formBusy.set(false);
        co_return;
    }

    if (found)
        entry.set(std::move(found));
    else
        entry.set(FormEntry::newDraft(m_pbx->sessionScope(), form.id, actorID, callID, *form.published));
    formDirty.set(false);
    formStatus.set(QString());
    section.set(QStringLiteral("phone"));
    formBusy.set(false);
}

void PhoneModel::setAnswer(const QString &key, const QString &value)
{
    // Without an open draft there is nothing to answer; marking it unsaved would only block closing.
    if (!entry->has_value())
        return;
    entry.modify([&](std::optional<FormEntry> &open) { open->values.insert(key, value); });
    formDirty.set(true);
    formStatus.set(unsavedStatus);
}

QCoro::Task<bool> PhoneModel::openSavedDraft(FormEntrySummary summary, DynamicForm form)
{
    if (entry->has_value() || formBusy.get())
        co_return false;

    formBusy.set(true);
    const KeyGuard sameSession(this, [this] { return m_pbx->sessionScope(); });

    FormEntry loaded;
    std::exception_ptr failure;
    try {
        loaded = co_await m_pbx->savedDraftDetail(std::move(summary), std::move(form));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!sameSession.ownerAlive())
        co_return false;
    if (!sameSession.current() || (failure && isCancelled(failure))) {
        formBusy.set(false);
        co_return false;
    }
    if (failure) {
        formStatus.set(errorDescription(failure));
        formBusy.set(false);
        co_return false;
    }
    if (!loaded.sessionScope || *loaded.sessionScope != m_pbx->sessionScope()) {
        formBusy.set(false);
        co_return false;
    }

    entry.set(std::move(loaded));
    formDirty.set(false);
    formStatus.set(recoveredStatus);
    section.set(QStringLiteral("phone"));
    formBusy.set(false);
    co_return true;
}

QCoro::Task<> PhoneModel::saveForm()
{
    if (!entry->has_value() || formBusy.get())
        co_return;

    formBusy.set(true);
    const FormEntry sent = *entry.get();
    const KeyGuard alive(this);

    FormEntry stored;
    std::exception_ptr failure;
    try {
        stored = co_await m_pbx->save(sent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive())
        co_return;
    if (failure) {
        // The draft and its answers stay as they are, unsaved if they were; the agent saves again.
        if (!isCancelled(failure))
            formStatus.set(errorDescription(failure));
        formBusy.set(false);
        co_return;
    }

    // The draft was closed or cleared with the session while saving: its answers are stored on the platform,
    // and the stored copy must not come back as the open draft.
    const std::optional<FormEntry> &open = entry.get();
    if (!open || open->requestId != sent.requestId || open->id != sent.id) {
        formBusy.set(false);
        co_return;
    }

    // Answers typed while the save was on its way are not in the stored copy: keep them on top of it, and
    // keep the draft unsaved so that they are saved next.
    bool typedMeanwhile = false;
    for (auto it = open->values.cbegin(); it != open->values.cend(); ++it) {
        const auto before = sent.values.constFind(it.key());
        if (before == sent.values.cend() || *before != it.value()) {
            stored.values.insert(it.key(), it.value());
            typedMeanwhile = true;
        }
    }
    entry.set(std::move(stored));
    formDirty.set(typedMeanwhile);
    formStatus.set(typedMeanwhile ? unsavedStatus : savedStatus);
    formBusy.set(false);
}

void PhoneModel::closeForm()
{
    if (formDirty.get())
        return;
    entry.set(std::nullopt);
    formStatus.set(QString());
}

void PhoneModel::discardForm()
{
    formDirty.set(false);
    closeForm();
}

} // namespace tarnel
