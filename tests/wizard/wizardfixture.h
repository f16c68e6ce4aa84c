#pragma once

// A phone model over the fake engine, signed in to its own stand-in platform as an agent of an appointments
// tenant who may book, with the platform's records of two calls: "p1" (SIP "call-1", caller 3001234567) and
// "p2" (SIP "call-2", caller 3109876543). The platform registers typifications as the test says.

#include "phone/linkedcallfixture.h"
#include "support/taskrunner.h"
#include "wizard/callwizardstate.h"

#include <QJsonObject>
#include <QPointer>

#include <chrono>

namespace wizardtest {

using namespace phonetest;
using namespace tarnel;

inline const QString typificationsPath = QStringLiteral("/api/appointments/typifications");
inline const QString secondURI = QStringLiteral("sip:3109876543@pbx.provider.test");

class WizardPhone : public LinkedPhone {
public:
    int typifyStatus = 201;
    QByteArray typifyAnswer = R"({"id":"t-1"})";
    std::chrono::milliseconds typifyDelay{0};
    // While set, the typifications' answers wait for it to open.
    QPointer<testing::ReplyGate> typifyGate;

    bool setUpWizard(Environment &env)
    {
        server.route("POST", typificationsPath, [this](const Request &) {
            Reply reply = Reply::json(typifyStatus, typifyAnswer).after(typifyDelay);
            return typifyGate ? reply.heldBy(typifyGate) : reply;
        });
        CallRecord second;
        second.id = QStringLiteral("p2");
        second.from = QStringLiteral("3109876543");
        second.sipCallId = QStringLiteral("call-2");
        phoneBody = snapshotBody({CallRecord(), second});
        return setUp(env, {"phone.use", "appointments.read", "appointments.book"}, {"appointments"});
    }

    CallWizardState &state() { return CallWizardState::of(*model); }

    // The bodies of the typifications the platform received, in order.
    QList<QJsonObject> typifications() const
    {
        QList<QJsonObject> bodies;
        for (const Request &request : server.requests("POST", typificationsPath))
            bodies << request.json();
        return bodies;
    }

    // The engine reports the end of a call.
    void endCall(const QString &id = QStringLiteral("call-1"))
    {
        model->receive(QStringLiteral("closed"), QString(), id, 0);
        QCoreApplication::processEvents();
    }

    // A second caller rings (not answered).
    void ring(const QString &id = QStringLiteral("call-2"), const QString &peer = secondURI)
    {
        model->receive(QStringLiteral("incoming"), peer, id, 0);
        QCoreApplication::processEvents();
    }

    // The engine's hang-up commands so far.
    qsizetype hangups() const
    {
        qsizetype n = 0;
        for (const auto &command : env->engine->commands)
            n += command.first == 3 ? 1 : 0;
        return n;
    }

    Environment *env = nullptr;
};

inline WizPatient patient(const QString &id = QStringLiteral("pa-1"))
{
    WizPatient p;
    p.id = id;
    p.firstName = QStringLiteral("Ana");
    p.lastName = QStringLiteral("Gómez");
    return p;
}

inline WizBooking booking(const QString &id, const QString &patientID = QStringLiteral("pa-1"))
{
    WizBooking b;
    b.id = id;
    b.patientId = patientID;
    b.startsAt = QStringLiteral("2024-06-05T14:00:00Z");
    b.status = QStringLiteral("scheduled");
    return b;
}

} // namespace wizardtest
