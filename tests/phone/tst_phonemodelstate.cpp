// The phone model at creation: its initial state, the stored line, password and recent calls it loads, the
// live-model reference, the five repeating timers and the derived properties.

#include "phone/phonefixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace tarnel;
using namespace phonetest;

namespace {

// The bytes of a line as the older single-line setting holds them. The same function gives the
// expected bytes when a test checks that the setting was left alone.
QByteArray profileJson(const SIPProfile &profile)
{
    return profile.toJson().serialize();
}

// Writes the two settings that together lead to a line: the second maps an origin to a credential
// account, the first maps that account to the line. A caller has to use the same account text in
// both, or the lookup ends nowhere.
void storeProfiles(const QMap<QString, SIPProfile> &profiles, const QMap<QString, QString> &last)
{
    json::Value map = json::Value::object();
    for (auto it = profiles.constBegin(); it != profiles.constEnd(); ++it)
        map.insert(it.key(), it.value().toJson());
    QSettings().setValue(QStringLiteral("sipProfiles.v2"), map.serialize());
    // This map is stored as a native QVariantMap, whereas the lines above are stored as serialized
    // JSON.
    QVariantMap lastMap;
    for (auto it = last.constBegin(); it != last.constEnd(); ++it)
        lastMap.insert(it.key(), it.value());
    QSettings().setValue(QStringLiteral("sipLastProfiles.v2"), lastMap);
}

} // namespace

// The tests fill the settings and the keychain first and create the model afterwards, because
// loading happens at creation. env.model() loads what is stored, while env.model(false) skips that
// and suits tests of state and derived values. Since init() resets the environment before each
// row, a test that stores nothing starts from the defaults.
class TestPhoneModelState : public QObject {
    Q_OBJECT

private:
    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void nothingStored()
    {
        const auto model = env.model();
        QCOMPARE(model->profile->host, QString());
        // The default line has a label although its host is empty, so an empty host, not an empty
        // label, is the sign used in these tests that no line was loaded.
        QCOMPARE(model->profile->label, QStringLiteral("Mi línea"));
        QCOMPARE(model->password.get(), QString());
        QVERIFY(model->history->isEmpty());
        QCOMPARE(model->registration.get(), QStringLiteral("Sin conectar"));
        QCOMPARE(model->callState.get(), QStringLiteral("idle"));
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
        QCOMPARE(model->callKind.get(), CallKind::external);
        // The token holds a value from the start, so an observer can compare against it before the
        // first reset.
        QVERIFY(!model->attentionResetToken->isNull());
        QVERIFY(!model->engineRunning.get());
        QVERIFY(!model->registered.get());
        QVERIFY(!model->ready.get());
        // Creating a model, even with loading on, neither starts the engine nor sends it a
        // command.
        QVERIFY(env.engine->starts.isEmpty());
        QVERIFY(env.engine->commands.isEmpty());
    }

    void timersRunAtTheirIntervals()
    {
        // Loading is off here, which shows that the timers belong to the model itself and not to
        // the loading of stored data.
        const auto model = env.model(false);
        const QList<QTimer *> timers = PhoneModelTestAccess::timers(*model);
        QList<int> intervals;
        for (QTimer *t : timers) {
            QVERIFY(t);
            QVERIFY(t->isActive());
            QVERIFY(!t->isSingleShot());
            intervals << t->interval();
        }
        // The intervals are in milliseconds: 2, 10, 15 and 30 seconds and 3 minutes. The order is
        // the one in which timers() returns them, so a reordering there fails here. The
        // parentheses keep the commas of the list from being read as macro arguments.
        QCOMPARE(intervals, (QList<int>{2000, 10000, 15000, 30000, 180000}));
    }

    void activeIsTheNewestLiveModel()
    {
        auto first = env.model(false);
        QCOMPARE(PhoneModel::active(), first.get());
        auto second = env.model(false);
        QCOMPARE(PhoneModel::active(), second.get());
        second.reset();
        // The first model is still alive, yet it does not become active again: the reference is
        // cleared when the newest model goes, and there is no stack of earlier ones.
        QCOMPARE(PhoneModel::active(), nullptr);
    }

    // Fills all three sources, the line, its password and the recent calls, so that empty values
    // afterwards mean they were skipped and not that there was nothing to read.
    void withoutLoadingNothingIsRead()
    {
        SIPProfile stored = manualLine();
        QSettings().setValue(QStringLiteral("sipProfile"), profileJson(stored));
        SecureStore::save(testSecret, stored.credentialAccount());
        QSettings().setValue(QStringLiteral("recentCalls.v1"),
            json::encode(QList<RecentCall>{RecentCall{
                             QUuid::createUuid(), QStringLiteral("sip:1@x"), true, true, storedDateOrigin()}})
                .serialize());
        const auto model = env.model(false);
        QVERIFY(model->profile->host.isEmpty());
        QVERIFY(model->password->isEmpty());
        QVERIFY(model->history->isEmpty());
        // A model that loads nothing still registers itself as the active one.
        QCOMPARE(PhoneModel::active(), model.get());
    }

    void lastProfileOfTheStoredOrigin_data()
    {
        // An optional column keeps "pbxURL was never stored" apart from a stored text. The values
        // are wrapped explicitly because the streamed type has to match the column's type.
        QTest::addColumn<std::optional<QString>>("storedURL");
        QTest::addColumn<QString>("lookedUp");
        QTest::newRow("stored origin") << std::optional<QString>(QStringLiteral("https://pbx.one.test"))
                                       << QStringLiteral("https://pbx.one.test");
        // Without a stored address the lookup uses the origin of the first preset, so the last
        // line is filed under that origin here.
        QTest::newRow("no pbxURL: first preset")
            << std::optional<QString>() << PBXInstance(PBXInstance::brisolda).origin();
    }

    void lastProfileOfTheStoredOrigin()
    {
        QFETCH(std::optional<QString>, storedURL);
        QFETCH(QString, lookedUp);
        if (storedURL)
            QSettings().setValue(QStringLiteral("pbxURL"), *storedURL);
        SIPProfile mine = manualLine();
        SIPProfile other = manualLine();
        other.host = QStringLiteral("other.provider.test");
        // Two lines are stored, each the last one of a different origin. Taking any stored line,
        // or the last line of the wrong origin, could yield other.provider.test instead.
        storeProfiles({{mine.credentialAccount(), mine}, {other.credentialAccount(), other}},
            {{lookedUp, mine.credentialAccount()}, {QStringLiteral("https://else.test"), other.credentialAccount()}});
        // The legacy value is not read once a last profile exists.
        SIPProfile legacy = manualLine();
        legacy.host = QStringLiteral("legacy.provider.test");
        // A third candidate in the older setting: finding its host in the model would mean that
        // the order of precedence was broken.
        QSettings().setValue(QStringLiteral("sipProfile"), profileJson(legacy));

        const auto model = env.model();
        QCOMPARE(model->profile.get(), mine);
    }

    void legacyProfile_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<QString>("profileOrigin");
        QTest::addColumn<bool>("taken");
        const QString origin = QStringLiteral("https://pbx.one.test");
        QTest::newRow("manual line, any origin") << false << QStringLiteral("https://x.test") << true;
        QTest::newRow("managed, same origin") << true << origin << true;
        QTest::newRow("managed, trailing slash") << true << origin + u'/' << false;
        QTest::newRow("managed, letter case") << true << QStringLiteral("https://PBX.one.test") << false;
    }

    void legacyProfile()
    {
        QFETCH(bool, managed);
        QFETCH(QString, profileOrigin);
        QFETCH(bool, taken);
        QSettings().setValue(QStringLiteral("pbxURL"), QStringLiteral("https://pbx.one.test"));
        SIPProfile legacy = managed ? managedLine(profileOrigin) : manualLine();
        QSettings().setValue(QStringLiteral("sipProfile"), profileJson(legacy));

        const auto model = env.model();
        // One comparison serves both outcomes: the loaded line equals the stored one exactly when
        // the row says it is taken.
        QCOMPARE(model->profile.get() == legacy, taken);
        if (!taken)
            QVERIFY(model->profile->host.isEmpty());
        // Only read: never rewritten nor converted.
        QCOMPARE(QSettings().value(QStringLiteral("sipProfile")).toByteArray(), profileJson(legacy));
        QVERIFY(!QSettings().contains(QStringLiteral("sipProfiles.v2")));
    }

    void undecodableLegacyProfileIsIgnored()
    {
        // Valid JSON with nothing but an id does not make a line, so the model keeps its default
        // one with the empty host.
        QSettings().setValue(QStringLiteral("sipProfile"), QByteArray("{\"id\":\"X\"}"));
        const auto model = env.model();
        QVERIFY(model->profile->host.isEmpty());
    }

    // The first row stores a different password under each key, so the result shows which key
    // wins: the account name comes before the older id.
    void passwordLookup_data()
    {
        QTest::addColumn<bool>("underAccount");
        QTest::addColumn<bool>("underID");
        QTest::addColumn<QString>("expected");
        QTest::newRow("account name") << true << true << QStringLiteral("by-account");
        QTest::newRow("older id key") << false << true << QStringLiteral("by-id");
        QTest::newRow("none") << false << false << QString();
    }

    void passwordLookup()
    {
        QFETCH(bool, underAccount);
        QFETCH(bool, underID);
        QFETCH(QString, expected);
        const SIPProfile line = manualLine();
        QSettings().setValue(QStringLiteral("sipProfile"), profileJson(line));
        if (underAccount)
            SecureStore::save(QStringLiteral("by-account"), line.credentialAccount());
        // The older key is the bare id of the line. It is used when nothing is stored under the
        // account name, as the second row shows.
        if (underID)
            SecureStore::save(QStringLiteral("by-id"), line.id);
        const auto model = env.model();
        QCOMPARE(model->password.get(), expected);
    }

    // Two spies separate the dial text from the rest of the model. Writing "300" twice gives one
    // change of the text and none of the model, so typing digits does not wake those who observe
    // the whole model.
    void dialWritesOnlyAChange()
    {
        const auto model = env.model(false);
        QSignalSpy padChanges(model->dialPad().text.notifier(), &ChangeNotifier::changed);
        QSignalSpy modelChanges(model->anyChange(), &ChangeNotifier::changed);
        model->setDial(QStringLiteral("300"));
        QCOMPARE(padChanges.size(), 1);
        model->setDial(QStringLiteral("300"));
        QCOMPARE(padChanges.size(), 1);
        QCOMPARE(model->dial(), QStringLiteral("300"));
        QCOMPARE(modelChanges.size(), 0);
    }

    void publishedWritesNotifyEvenWhenEqual()
    {
        const auto model = env.model(false);
        QSignalSpy changes(model->section.notifier(), &ChangeNotifier::changed);
        // "phone" is already the section of a new model, so this write changes nothing and must
        // still notify. Code that wants silence on an equal value has to compare first, as
        // setDial() does.
        model->section.set(QStringLiteral("phone"));
        QCOMPARE(changes.size(), 1);
    }

    // Each state other than idle counts as in a call, but just "active" counts as connected; a
    // call that is still dialing or ringing has no conversation yet.
    void callStateFlags_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<bool>("connected");
        QTest::newRow("idle") << "idle" << false << false;
        QTest::newRow("incoming") << "incoming" << true << false;
        QTest::newRow("dialing") << "dialing" << true << false;
        QTest::newRow("ringing") << "ringing" << true << false;
        QTest::newRow("active") << "active" << true << true;
    }

    void callStateFlags()
    {
        QFETCH(QString, state);
        QFETCH(bool, inCall);
        QFETCH(bool, connected);
        const auto model = env.model(false);
        model->callState.set(state);
        QCOMPARE(model->inCall(), inCall);
        QCOMPARE(model->connected(), connected);
    }

    void ivrChipsOnlyDuringACall()
    {
        const auto model = env.model(false);
        IVRChoice choice;
        choice.label = QStringLiteral("Citas");
        model->ivrChoice.set(choice);
        model->callPriority.set(true);
        // The choice and the priority are both set, so the empty result comes from the idle state
        // alone.
        QVERIFY(model->ivrChips().isEmpty());
        model->callState.set(QStringLiteral("active"));
        QCOMPARE(model->ivrChips(), IVRChoice::chips(choice, true));
    }

    void peerName_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("known extension") << "sip:1002@pbx.test" << std::optional<QString>(QStringLiteral("Luis"));
        QTest::newRow("unknown") << "sip:1003@pbx.test" << std::optional<QString>();
        // A peer without an extension normalises to an empty text and has to stay nameless.
        QTest::newRow("empty normalised peer") << "sip:anonymous@pbx.test" << std::optional<QString>();
    }

    void peerName()
    {
        QFETCH(QString, peer);
        QFETCH(std::optional<QString>, expected);
        const auto model = env.model(false);
        model->agentNames.set({{QStringLiteral("1002"), QStringLiteral("Luis")}, {QString(), QStringLiteral("Nadie")}});
        model->peer.set(peer);
        QCOMPARE(model->peerName(), expected);
    }

    // With no parked call the wizard's properties describe the current call. While a caller is
    // parked during a consultation, they all switch to that caller, so the wizard keeps working on
    // the customer and not on the colleague.
    void wizardPropertiesFollowTheParkedCaller()
    {
        const auto model = env.model(false);
        IVRChoice consultChoice;
        consultChoice.label = QStringLiteral("consulta");
        model->peer.set(QStringLiteral("sip:1002@pbx.test"));
        model->sipID.set(QStringLiteral("consult-id"));
        model->pbxCallID.set(QStringLiteral("pbx-consult"));
        model->ivrChoice.set(consultChoice);
        model->callKind.set(CallKind::internal);
        QCOMPARE(model->wizardPeer(), QStringLiteral("sip:1002@pbx.test"));
        QCOMPARE(model->wizardIVR(), std::optional<IVRChoice>(consultChoice));

        ParkedCall caller;
        caller.sipID = QStringLiteral("caller-id");
        caller.pbxCallID = QStringLiteral("pbx-caller");
        caller.peer = QStringLiteral("sip:3001234567@pbx.test");
        caller.kind = CallKind::external;
        PhoneModelTestAccess::parked(*model) = caller;
        QCOMPARE(model->wizardPeer(), caller.peer);
        QCOMPARE(model->wizardSipID(), caller.sipID);
        QCOMPARE(model->wizardCallID(), caller.pbxCallID);
        // The parked caller has no menu choice, and that absence is passed on. Falling back to the
        // current call would attach the consultation's choice to the wrong person.
        QCOMPARE(model->wizardIVR(), std::optional<IVRChoice>());
        QCOMPARE(model->wizardKind(), CallKind::external);
    }

    void rememberLogin_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        // A text is not read as a Boolean: even "no" leaves the default, which is to remember.
        QTest::newRow("not a Boolean") << QVariant(QStringLiteral("no")) << true;
    }

    void rememberLogin()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        // An invalid QVariant stands for a setting that was never written, so the "absent" row
        // leaves the key out altogether.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("pbxRememberLogin"), stored);
        QCOMPARE(PhoneModel::rememberLogin(), expected);
    }
};

QTEST_GUILESS_MAIN(TestPhoneModelState)
#include "tst_phonemodelstate.moc"
