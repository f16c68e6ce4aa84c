// Platform forms and the user's form drafts. A draft is tied to the session that read it (its session scope),
// to its author, form and call; one that does not match is neither opened nor saved.

#include "platform/pbxclient.h"

#include "common/keyedtask.h"
#include "common/percent.h"
#include "platform/errortext.h"

namespace tarnel {

namespace {

const QString lawyerRole = QStringLiteral("lawyer");
const QString draftStatus = QStringLiteral("draft");
// The most drafts one listing asks for; the platform offers no further page here.
constexpr qsizetype draftLimit = 1000;

bool offeredTo(const DynamicForm &form, const QString &role)
{
    return form.active && form.published && form.published->roles.contains(role);
}

// The listed forms, decoded one by one: a form whose conditions nest too deep is left out and named in
// `tooDeep`, so that it cannot take the others with it. Any other fault fails the whole list, as before.
QList<DynamicForm> decodeForms(const QList<QJsonObject> &listed, QStringList &tooDeep)
{
    QList<DynamicForm> forms;
    forms.reserve(listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i) {
        try {
            forms.append(DynamicForm::fromJson(listed.at(i)));
        } catch (const json::DecodeError &e) {
            if (e.problem() != FormCondition::tooDeepProblem())
                throw e.nested(QStringLiteral("[%1]").arg(i));
            const QJsonObject published = listed.at(i).value(QLatin1String("published")).toObject();
            const QString name = published.value(QLatin1String("name")).toString();
            tooDeep.append(QStringLiteral("el formulario «%1»")
                               .arg(name.isEmpty() ? listed.at(i).value(QLatin1String("id")).toString() : name));
        }
    }
    return forms;
}

} // namespace

QCoro::Task<> PBXClient::loadForms()
{
    if (!formsAllowed()) {
        forms.set({});
        co_return;
    }
    const KeyGuard sameGeneration(this, [this] { return m_generation; });
    std::exception_ptr failure;
    QList<DynamicForm> answer;
    QStringList tooDeep;
    try {
        const QList<QJsonObject> listed = co_await request<QList<QJsonObject>>(QStringLiteral("/forms/"));
        answer = decodeForms(listed, tooDeep);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failure after a session reset belongs to the old session.
    if (!sameGeneration.current())
        co_return;
    if (failure) {
        forms.set({});
        error.set(errorDescription(failure));
        co_return;
    }
    const QString role = user.get() ? user->value().role : QString();
    QList<DynamicForm> kept;
    for (const DynamicForm &form : answer) {
        if (offeredTo(form, role))
            kept.append(form);
    }
    forms.set(kept);
    if (!tooDeep.isEmpty())
        error.set(QStringLiteral("No se pudo abrir %1: sus condiciones anidan más de %2 niveles. Los demás "
                                 "formularios sí están disponibles.")
                      .arg(tooDeep.join(QStringLiteral(", ")))
                      .arg(FormCondition::kMaxDepth));
}

QCoro::Task<QList<FormEntrySummary>> PBXClient::savedDrafts(DynamicForm form)
{
    const std::optional<PBXUser> current = user.get();
    if (!current || !formsAllowed() || current->role == lawyerRole)
        throw PhoneError(QStringLiteral("Tu sesión no permite retomar estos borradores en la app."));

    // The form id is kept to one path segment, whatever it holds.
    const QString path = QStringLiteral("/forms/") + percent::encodePathSegment(form.id)
        + QStringLiteral("/entries?status=draft&actor=") + percent::encodeKeepingLettersAndNumbers(current->id)
        + QStringLiteral("&limit=") + QString::number(draftLimit);
    const QList<FormEntrySummary> answer = co_await request<QList<FormEntrySummary>>(path);

    const QString scope = sessionScope();
    QList<FormEntrySummary> kept;
    for (FormEntrySummary summary : answer) {
        if (summary.actorId != current->id || summary.status != draftStatus
            || (summary.formId && *summary.formId != form.id))
            continue;
        summary.sessionScope = scope;
        kept.append(std::move(summary));
    }
    co_return kept;
}

QCoro::Task<std::optional<FormEntry>> PBXClient::resume(DynamicForm form, QString callID)
{
    if (!user.get() || !formsAllowed() || callID.isEmpty())
        co_return std::nullopt;

    const QList<FormEntrySummary> drafts = co_await savedDrafts(form);
    QList<FormEntrySummary> linked;
    for (const FormEntrySummary &summary : drafts) {
        if (summary.callId == callID)
            linked.append(summary);
    }
    if (linked.size() > 1)
        throw PhoneError(QStringLiteral("Hay varios borradores para esta llamada. Revísalos en Tarnel."));
    if (linked.size() == 1)
        co_return co_await savedDraftDetail(linked.first(), form);
    // A full listing may hide this call's draft beyond its end.
    if (drafts.size() == draftLimit)
        throw PhoneError(
            QStringLiteral("Revisa los borradores anteriores en Tarnel antes de crear otro para esta llamada."));
    co_return std::nullopt;
}

QCoro::Task<FormEntry> PBXClient::savedDraftDetail(FormEntrySummary summary, DynamicForm form)
{
    const std::optional<PBXUser> current = user.get();
    if (!current || !formsAllowed() || current->role == lawyerRole || summary.actorId != current->id
        || !summary.sessionScope || *summary.sessionScope != sessionScope() || summary.status != draftStatus
        || (summary.formId && *summary.formId != form.id))
        throw PhoneError(QStringLiteral("El borrador no corresponde a tu sesión."));

    FormEntry entry = co_await request<FormEntry>(
        QStringLiteral("/forms/entries/") + percent::encodeKeepingLettersAndNumbers(summary.id));
    if (entry.id != summary.id || entry.formId != form.id || entry.actorId != current->id
        || entry.callId != summary.callId || entry.status != draftStatus || entry.legalOnly.value_or(false))
        throw PhoneError(QStringLiteral("El borrador recibido no corresponde a esta llamada y usuario."));
    entry.sessionScope = sessionScope();
    co_return entry;
}

QCoro::Task<FormEntry> PBXClient::save(FormEntry entry)
{
    const std::optional<PBXUser> &current = user.get();
    if (!formsAllowed() || entry.legalOnly.value_or(false) || !current || current->role == lawyerRole
        || entry.actorId != current->id || !entry.sessionScope || *entry.sessionScope != sessionScope())
        throw PhoneError(
            QStringLiteral("El borrador no corresponde a la sesión actual o requiere el flujo jurídico de Tarnel."));

    FormEntry stored = co_await request<FormEntry>(
        QStringLiteral("/forms/entries"), QStringLiteral("POST"), entry.toJson().serialize());
    stored.sessionScope = sessionScope();
    co_return stored;
}

} // namespace tarnel
