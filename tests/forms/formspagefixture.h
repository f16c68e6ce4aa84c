#pragma once

// Shared pieces of the forms page tests: a phone model (fake engine) whose platform client is signed in to a
// stand-in platform with the forms module, forms and drafts as the platform writes them, and an open draft.

#include "app/topbar.h"
#include "forms/drafteditor.h"
#include "forms/fieldview.h"
#include "forms/formrow.h"
#include "forms/formworkspace.h"
#include "forms/saveddraftsview.h"
#include "phone/phonefixture.h"
#include "platform/signedinfixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace formspage {

using namespace phonetest;
using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

// A field with its required keys; `extra` adds or replaces keys.
inline QJsonObject field(
    const QString &key, const QString &kind = QStringLiteral("text"), const QJsonObject &extra = {})
{
    QJsonObject f{{"key", key}, {"label", QStringLiteral("Campo ") + key}, {"kind", kind}, {"required", false},
        {"section", ""}, {"whenKey", ""}, {"whenValue", ""}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        f.insert(it.key(), it.value());
    return f;
}

inline QJsonObject schema(const QJsonArray &fields, const std::optional<QJsonArray> &modules = std::nullopt,
    const QString &name = QStringLiteral("Atención al paciente"))
{
    QJsonObject s{{"name", name}, {"icon", "doc"}, {"roles", QJsonArray{"agent", "lawyer"}}, {"fields", fields}};
    if (modules)
        s.insert("modules", *modules);
    return s;
}

inline QJsonObject formJson(const QString &id, const QJsonObject &published)
{
    return {{"id", id}, {"version", 1}, {"active", true}, {"published", published}};
}

inline QByteArray bytes(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

inline QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An entry as the platform answers it.
inline QJsonObject entryJson(const QString &id, const QString &formID, const QJsonObject &schema,
    const QJsonObject &values = {}, const QString &callID = QString())
{
    return {{"id", id}, {"formId", formID}, {"actorId", "u1"}, {"contactId", ""}, {"callId", callID},
        {"schema", schema}, {"values", values}, {"status", "draft"}, {"version", 1}};
}

// The platform, the phone model and its client signed in as u1 with the forms module.
struct Session {
    Environment env;
    TestPlatform server;
    std::unique_ptr<PhoneModel> phone;

    explicit Session(const QString &role = QStringLiteral("agent"), const QJsonArray &forms = {})
    {
        env.reset();
        fixture::routeSignIn(server, fixture::member("u1", {"crm.read", "phone.use"}, "1001", role),
            fixture::bytes(fixture::capabilities({"forms"}, {"forms"})));
        server.route("GET", "/api/forms/", Reply::json(200, bytes(forms)));
        phone = env.model(false);
        fixture::signIn(phone->pbx(), server);
        server.clearRequests();
    }

    PhoneModel &model() { return *phone; }
    PBXClient &pbx() { return phone->pbx(); }
    bool signedIn() const { return phone->pbx().user.get().has_value(); }

    // Publishes `forms` through a load from the platform.
    void publishForms(const QJsonArray &forms)
    {
        server.route("GET", "/api/forms/", Reply::json(200, bytes(forms)));
        tarnel::testing::awaitTask(pbx().loadForms());
        server.clearRequests();
    }

    // Puts a draft of `schema` into the phone model as if opened in this session.
    void openDraft(const QJsonObject &schema, const QJsonObject &values = {}, const QString &callID = QString(),
        bool legalOnly = false)
    {
        QJsonObject json = entryJson(QString(), QStringLiteral("f1"), schema, values, callID);
        json.insert("version", 0);
        if (legalOnly)
            json.insert("legalOnly", true);
        FormEntry entry = FormEntry::fromJson(json);
        entry.requestId = QStringLiteral("0B7E5B3C-1D2E-4F60-9A1B-2C3D4E5F6A7B");
        entry.sessionScope = pbx().sessionScope();
        phone->entry.set(entry);
        phone->formDirty.set(false);
        phone->formStatus.set(QString());
    }

    QString answer(const QString &key) const
    {
        const auto &entry = phone->entry.get();
        return entry ? entry->values.value(key, QStringLiteral("<none>")) : QStringLiteral("<no draft>");
    }
    bool hasAnswer(const QString &key) const { return phone->entry.get() && phone->entry.get()->values.contains(key); }
};

} // namespace formspage
