#pragma once

// The supervisor pages against the stand-in platform: a client signed in with the permissions a case needs,
// recorded report answers, and a workspace page shown in a window of its own.

#include "models/supervisor/fixtures.h"
#include "platform/platformfixture.h"
#include "supervisor/supervisorworkspace.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

#include <memory>

namespace pagestest {

using namespace tarnel;
using namespace tarnel::testing;
using fixtures::object;

// The twenty indicators; `prefix` may add members (a bucket key).
inline QJsonObject metrics(const char *prefix, const char *values)
{
    // The parts are joined without a separator, so a prefix that is not empty has to end with its
    // own comma, as in "'key':'202',".
    QByteArray text = "{";
    text += prefix;
    text += values;
    text += "}";
    return object(text.constData());
}

// A list of members without braces, to be passed through metrics(). The counts agree with one
// another: 40 calls are 30 answered plus 10 unanswered, and also 32 inbound plus 8 outbound.
inline const char *fullMetrics
    = "'calls':40,'answered':30,'unanswered':10,'inbound':32,'outbound':8,'averageTalk':125.4,"
      "'answerRate':85.26,'returned':3,'abandoned':6,'capacityRejected':1,"
      "'callbackRequests':4,'followupOutcomes':2,'averageWait':12.34,"
      "'recordingCoverage':97.5,'readyCoverage':90,'recordingUnknown':0,"
      "'recordingEligible':28,'averageRing':6.5,'maxRing':21.5,'ringAnswered':25";

// A recorded answer of "/reports": two days, three agent buckets and two hours.
inline QJsonObject reportAnswer()
{
    // The sections are separate figures and do not add up to the total: the two days hold 15 calls
    // and the two hours 10, against 40 in "total". Buckets leave out some indicators, so reading
    // them also covers absent members.
    QJsonObject o = object("{'from':'2026-01-01','to':'2026-01-31'}");
    o.insert("total", metrics("", fullMetrics));
    o.insert("series",
        QJsonArray{metrics("'key':'2026-01-05',",
                       "'calls':10,'answered':8,'unanswered':2,'inbound':9,'outbound':1,"
                       "'averageTalk':60,'answerRate':80,'abandoned':2,'averageWait':14.5"),
            metrics("'key':'2026-01-06',",
                "'calls':5,'answered':5,'unanswered':0,'inbound':5,'outbound':0,"
                "'averageTalk':60,'answerRate':100")});
    // The buckets are sorted neither by key nor by calls, and 202 and 203 tie at 6 calls, which
    // makes any ordering done by the reader visible. The first bucket holds calls with no agent,
    // and 202 has an average ring of 20 with no answered rings.
    o.insert("agents",
        QJsonArray{metrics("'key':'Sin asignar',",
                       "'calls':9,'answered':0,'unanswered':9,'inbound':9,'outbound':0,"
                       "'averageTalk':0,'answerRate':0"),
            metrics("'key':'202',",
                "'calls':6,'answered':6,'unanswered':0,'inbound':6,'outbound':0,"
                "'averageTalk':61,'answerRate':100,'ringAnswered':0,'averageRing':20"),
            metrics("'key':'201',",
                "'calls':20,'answered':18,'unanswered':2,'inbound':18,'outbound':2,"
                "'averageTalk':130.5,'answerRate':90,'ringAnswered':3,'averageRing':15"),
            metrics("'key':'203',",
                "'calls':6,'answered':6,'unanswered':0,'inbound':6,'outbound':0,"
                "'averageTalk':59.5,'answerRate':100,'ringAnswered':3,'averageRing':15.5")});
    o.insert("hours",
        QJsonArray{metrics("'key':'08:00',",
                       "'calls':7,'answered':6,'unanswered':1,'inbound':7,'outbound':0,"
                       "'averageTalk':60,'answerRate':85"),
            metrics("'key':'09:00',",
                "'calls':3,'answered':3,'unanswered':0,'inbound':3,'outbound':0,"
                "'averageTalk':60,'answerRate':100")});
    return o;
}

// One agent's time bucket: the online, available, wrap-up and ringing seconds and the calls are
// the same in each bucket, so cases can tell buckets apart just by the arguments.
inline QJsonObject stateBucket(
    const char *extension, const char *name, double active, double paused, int pauses, const char *reasons)
{
    QByteArray text = "{'extension':'";
    text += extension;
    text += "','name':'";
    text += name;
    text += "','onlineSeconds':7200,'availableSeconds':3600,'wrapupSeconds':300,'ringingSeconds':65,'calls':9,";
    // QByteArray::number writes a double with six significant digits, so 99999 stays exact while a
    // longer figure would be rounded.
    text += "'activeSeconds':" + QByteArray::number(active) + ",'pausedSeconds':" + QByteArray::number(paused);
    text += ",'pauses':" + QByteArray::number(pauses);
    // A null pointer leaves the member out, whereas "[]" sends an empty list; the answer below
    // uses both forms.
    if (reasons) {
        text += ",'reasons':";
        text += reasons;
    }
    text += "}";
    return object(text.constData());
}

// A recorded answer of "/reports/agent-states": 201 with two reasons, 202 without, 999 not among the agents.
inline QJsonObject agentStatesAnswer()
{
    // The 900 paused seconds of 201 are the sum of its two reasons, 600 and 300.
    QJsonObject o = object("{'from':'2026-01-01','to':'2026-01-31','interrupted':3}");
    o.insert("total", stateBucket("", "Total", 10000, 2000, 5, nullptr));
    o.insert("agents",
        QJsonArray{stateBucket("201", "Ana", 1800, 900, 1,
                       "[{'id':'lunch','label':'Almuerzo','seconds':600,'count':1},"
                       "{'id':'break','label':'Descanso','seconds':300,'count':2}]"),
            stateBucket("202", "Luis", 2400, 1200, 2, "[]"), stateBucket("999", "Otra", 99999, 99999, 0, nullptr)});
    return o;
}

// Two rows with awkward values: the first has an empty phone and no destination, the second a time
// that is not a date. The counters fit the rows: 2 in total, 1 callback plus 1 extension.
inline QJsonObject overflowsAnswer()
{
    return object("{'from':'2026-01-01','to':'2026-01-31','timezone':'America/Bogota','total':2,'callback':1,"
                  "'extension':1,'hangup':0,'answered':1,'rows':["
                  "{'callId':'o1','at':'2026-01-05T15:00:00Z','phone':'','waitSeconds':95,'cause':'queue_full',"
                  "'action':'transfer_x','result':'not_answered'},"
                  "{'callId':'o2','at':'bad','phone':'3001234567','waitSeconds':30,'cause':'wait_timeout',"
                  "'action':'extension','destination':'201','result':'answered'}]}");
}

// Sent as it stands, hence the real double quotes. It overlaps the report in part: 201 is in both,
// 204 has no report bucket, and 202 and 203 have no name here.
inline const QByteArray agentsAnswer
    = "[{\"extension\":\"201\",\"name\":\"Ana\"},{\"extension\":\"204\",\"name\":\"Eva\"}]";

// A client signed in on its own stand-in platform, whose report routes answer the recorded answers.
struct Rig {
    explicit Rig(const QStringList &permissions, const QString &companyName = QStringLiteral("Acme S.A.S."),
        PBXClientOptions options = {})
    {
        client = fixture::makeClient(dir, false, std::move(options));
        QJsonObject me = fixture::user(QStringLiteral("u1"), permissions);
        // An empty company name stands for an account whose answer has no company member at all,
        // not one with an empty name.
        if (companyName.isEmpty())
            me.remove("company");
        fixture::routeSignIn(server, me);
        routeReports();
        // The outcome is kept for the case to check, since a QVERIFY in here would leave the
        // constructor and let the test run on.
        signedIn = fixture::signIn(*client, server);
        // Forgets the sign-in traffic, so a case that inspects the requests starts from its own.
        server.clearRequests();
    }

    void routeReports()
    {
        server.route("GET", "/api/reports", Reply::json(200, fixture::bytes(reportAnswer())));
        server.route("GET", "/api/reports/agent-states", Reply::json(200, fixture::bytes(agentStatesAnswer())));
        server.route("GET", "/api/reports/overflows", Reply::json(200, fixture::bytes(overflowsAnswer())));
        server.route("GET", "/api/reports/agents", Reply::json(200, agentsAnswer));
        // One extension has a binding that expires in 2999, so the passing of time does not change
        // the result; the other has no binding.
        server.route("GET", "/api/sip/extensions",
            Reply::json(200, fixtures::js("{'extensions':[{'binding':{'expiresAt':'2999-01-01T00:00:00Z'}},{}]}")));
    }

    // Waits for the loads in progress to end.
    bool settled(int timeoutMs = 10000)
    {
        // Returns false on timeout. With no load under way it returns true at once, so the load
        // has to have begun before the call.
        return QTest::qWaitFor([this] { return !client->reportsLoading.get(); }, timeoutMs);
    }

    // A page shown in a window of its own, drawn with the client's state once its first load has ended.
    std::unique_ptr<SupervisorWorkspace> open(SupervisorPage page)
    {
        // The order matters: the size is set before the first layout, and the redraw follows the
        // wait so that it sees the loaded answers. A timeout is not reported here; a case that
        // cares calls settled() itself. The page works on the rig's client, so it has to be
        // destroyed before the rig.
        auto view = std::make_unique<SupervisorWorkspace>(*client, page);
        view->resize(1100, 800);
        view->show();
        settled();
        view->redrawNow();
        return view;
    }

    // Members are destroyed in reverse order, so the client goes before the platform it talks to
    // and the folder it was made with.
    QTemporaryDir dir;
    TestPlatform server;
    std::unique_ptr<PBXClient> client;
    bool signedIn = false;
};

inline const QStringList supervisor{
    "reports.read", "reports.export", "operations.read", "sip.read_all", "calls.monitor"};

// Keeps the order of the list and skips labels hidden by themselves or by a parent. isVisibleTo()
// asks relative to the window, so the result does not depend on the window being shown.
template <typename T> QStringList texts(const QList<T *> &labels)
{
    QStringList out;
    for (T *label : labels) {
        if (label->isVisibleTo(label->window()))
            out.append(label->text());
    }
    return out;
}

} // namespace pagestest
