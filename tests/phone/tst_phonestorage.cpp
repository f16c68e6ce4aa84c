// The phone model's stored lists: recent calls of this device, line profiles and the last profile of each
// platform origin. They survive a restart, an entry that cannot be read, and the 100-call limit.

#include "phone/phonefixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tarnel;
using namespace phonetest;

namespace {

// The tests seed and inspect the preferences under these keys directly, past the model. They have
// to match the keys the model itself uses; otherwise seeded data would not be loaded and the
// checks on stored data would look in the wrong place.
const QString keyRecents = QStringLiteral("recentCalls.v1");
const QString keyProfiles = QStringLiteral("sipProfiles.v2");
const QString keyLast = QStringLiteral("sipLastProfiles.v2");

RecentCall recent(int n, bool inbound = true, bool answered = true)
{
    RecentCall call;
    call.peer = QStringLiteral("sip:%1@pbx.test").arg(300 + n);
    call.inbound = inbound;
    call.answered = answered;
    call.date = storedDateOrigin().addSecs(700000000 + n);
    return call;
}

// Builds the list newest first, the order in which the model keeps its history: a count of 3 gives
// n = 3, 2, 1, and a count of 0 gives an empty list.
QList<RecentCall> recents(int count)
{
    QList<RecentCall> calls;
    for (int i = 0; i < count; ++i)
        calls << recent(count - i);
    return calls;
}

void storeRecents(const QList<RecentCall> &calls)
{
    QSettings().setValue(keyRecents, json::encode(calls).serialize());
}

// Reads the stored list as plain JSON, so entries that do not decode as a RecentCall still show up
// with their position. storedRecents() goes through the decoder instead and suits lists whose
// entries are all well formed.
[[maybe_unused]] QJsonArray storedRecentsArray()
{
    return QJsonDocument::fromJson(QSettings().value(keyRecents).toByteArray()).array();
}

QList<RecentCall> storedRecents()
{
    return json::decode<QList<RecentCall>>(QSettings().value(keyRecents).toByteArray());
}

QJsonObject storedProfiles()
{
    return QJsonDocument::fromJson(QSettings().value(keyProfiles).toByteArray()).object();
}

// Gives tests a valid stored entry as an editable JSON object, from which they remove or replace
// single fields.
QJsonObject asObject(const RecentCall &call)
{
    return call.toJson().toQJsonObject();
}

} // namespace

// Each test seeds QSettings or the keychain, lets env.model() build a model that loads from them,
// acts on it, and then checks both the model and what was stored. Building another model from the
// same Environment stands for a restart of the application.
class TestPhoneStorage : public QObject {
    Q_OBJECT

private:
    // One Environment serves the whole class, so whatever a test stores would reach the next one
    // without the reset in init().
    Environment env;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so the rows of
    // a table do not see each other's stored calls.
    void init() { env.reset(); }

    // ---- Recent calls ----

    void recordRecentKeepsTheNewestHundred_data()
    {
        // The rows sit around the limit of 100: an empty list, one that the new call fills exactly
        // (99 + 1), and a full one from which the oldest call has to go.
        QTest::addColumn<int>("before");
        QTest::newRow("empty") << 0;
        QTest::newRow("99") << 99;
        QTest::newRow("100") << 100;
    }

    void recordRecentKeepsTheNewestHundred()
    {
        QFETCH(int, before);
        const QList<RecentCall> previous = recents(before);
        storeRecents(previous);
        const auto model = env.model();
        QCOMPARE(model->history.get(), previous);

        // With n = 1000 this call is newer than all the previous ones, whose n is at most 100. It
        // is outgoing and unanswered, unlike the others, so both flags must survive storage too.
        const RecentCall added = recent(1000, false, false);
        model->recordRecent(added);
        QList<RecentCall> expected = QList<RecentCall>{added} + previous;
        // In the row "100" the list grows to 101 and the resize cuts the last element, recent(1),
        // which is the oldest call. The other rows stay at or below the limit.
        if (expected.size() > 100)
            expected.resize(100);
        QCOMPARE(model->history->size(), qMin(before + 1, 100));
        QCOMPARE(model->history.get(), expected);
        // The trimmed list must also be the stored one; if only the model's history were cut, the
        // next start would load a different list.
        QCOMPARE(storedRecents(), expected);
    }

    // The two calls differ only in their id, with the same peer and even the same date. Recent
    // calls are therefore not merged by peer or time.
    void samePeerTwiceGivesTwoEntries()
    {
        const auto model = env.model();
        RecentCall call = recent(1);
        model->recordRecent(call);
        call.id = QUuid::createUuid();
        model->recordRecent(call);
        QCOMPARE(model->history->size(), 2);
    }

    // The inner block destroys the first model before the second is built, so the second can get
    // the calls only from the preferences.
    void recentCallsSurviveARestart()
    {
        {
            const auto model = env.model();
            model->recordRecent(recent(1));
            model->recordRecent(recent(2, false, true));
            model->recordRecent(recent(3, true, false));
        }
        // Recorded as 1, 2, 3 and expected as 3, 2, 1, because the latest call goes to the front.
        // These are new objects from recent(), which sets no id, so the loop compares single
        // fields and not whole calls.
        const QList<RecentCall> before = {recent(3, true, false), recent(2, false, true), recent(1)};
        const auto again = env.model();
        QCOMPARE(again->history->size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(again->history->at(i).peer, before.at(i).peer);
            QCOMPARE(again->history->at(i).date, before.at(i).date);
            QCOMPARE(again->history->at(i).missed(), before.at(i).missed());
        }
    }

    // Clearing removes the key itself and does not store an empty list. A later start must treat
    // the missing key as no calls.
    void clearRecentsRemovesTheKey()
    {
        storeRecents(recents(3));
        {
            const auto model = env.model();
            model->clearRecents();
            QVERIFY(model->history->isEmpty());
            QVERIFY(!QSettings().contains(keyRecents));
        }
        QVERIFY(env.model()->history->isEmpty());
    }

    // Pins the JSON layout, because lists already stored must stay readable. The id is written in
    // capitals without braces, although it was parsed from lower case, and the date is a number of
    // seconds: 1500 ms after the origin becomes 1.5.
    void storedForm()
    {
        RecentCall call;
        call.id = QUuid::fromString(QStringLiteral("6f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"));
        call.peer = QStringLiteral("sip:300@pbx.test");
        call.inbound = true;
        call.answered = false;
        call.date = storedDateOrigin().addMSecs(1500);
        const QJsonObject object = asObject(call);
        QCOMPARE(object.value(u"id").toString(), QStringLiteral("6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"));
        QCOMPARE(object.value(u"date").toDouble(), 1.5);
        // The five fields are id, peer, inbound, answered and date; adding or dropping one changes
        // the stored form and fails here.
        QCOMPARE(object.size(), 5);
        QVERIFY(call.missed());
        QCOMPARE(RecentCall::fromJson(object), call);
    }

    // Dates count from 2001-01-01 00:00 UTC. Negative values lie before it, as -86400 s is exactly
    // one day earlier, and fractions keep their milliseconds: 0.25 s is 250 ms.
    void storedDates_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("zero") << 0.0 << QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("a day before") << -86400.0 << QDateTime(QDate(2000, 12, 31), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("fraction") << 0.25 << QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 250), QTimeZone::utc());
    }

    void storedDates()
    {
        QFETCH(double, seconds);
        QFETCH(QDateTime, date);
        QJsonObject object = asObject(recent(1));
        object.insert(QStringLiteral("date"), seconds);
        QCOMPARE(RecentCall::fromJson(object).date, date);
    }

    // Each of the first four rows takes a valid entry and spoils one field, so only that field can
    // be the reason it is rejected. The last row is not an object at all.
    void unreadableEntryIsSkipped_data()
    {
        QTest::addColumn<QJsonValue>("bad");
        QJsonObject noDate = asObject(recent(9));
        noDate.remove(QStringLiteral("date"));
        QJsonObject noAnswered = asObject(recent(9));
        noAnswered.remove(QStringLiteral("answered"));
        QJsonObject badID = asObject(recent(9));
        badID.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
        QJsonObject textDate = asObject(recent(9));
        textDate.insert(QStringLiteral("date"), QStringLiteral("2024-01-01"));
        QTest::newRow("no date") << QJsonValue(noDate);
        QTest::newRow("no answered") << QJsonValue(noAnswered);
        QTest::newRow("id not a UUID") << QJsonValue(badID);
        QTest::newRow("date as text") << QJsonValue(textDate);
        QTest::newRow("not an object") << QJsonValue(42);
    }

    void unreadableEntryIsSkipped()
    {
        QFETCH(QJsonValue, bad);
        const RecentCall one = recent(1);
        const RecentCall two = recent(2);
        const RecentCall three = recent(3);
        // The bad entry stands between two good ones, which shows that reading goes on after it
        // and that its position can be checked later.
        const QJsonArray array = {asObject(two), bad, asObject(one)};
        const QByteArray stored = QJsonDocument(array).toJson(QJsonDocument::Compact);
        // The exact bytes are kept in a variable so that the comparison after loading notices even
        // a rewrite with equal content but another layout.
        QSettings().setValue(keyRecents, stored);

        const auto model = env.model();
        QCOMPARE(model->history.get(), (QList<RecentCall>{two, one}));
        // Nothing is rewritten at start-up.
        QCOMPARE(QSettings().value(keyRecents).toByteArray(), stored);

        model->recordRecent(three);
        QCOMPARE(model->history.get(), (QList<RecentCall>{three, two, one}));
        // The entry this version cannot read is still stored, where it was; the others are as they were.
        const QJsonArray after = storedRecentsArray();
        // Four entries: the new call in front, then the three stored before. The bad one moves
        // from index 1 to index 2 and keeps its place between two and one.
        QCOMPARE(after.size(), 4);
        QCOMPARE(RecentCall::fromJson(after[0].toObject()), three);
        QCOMPARE(RecentCall::fromJson(after[1].toObject()), two);
        QCOMPARE(after[2], bad);
        QCOMPARE(RecentCall::fromJson(after[3].toObject()), one);

        // A later start shows the readable ones again.
        const auto restarted = env.model();
        QCOMPARE(restarted->history.get(), (QList<RecentCall>{three, two, one}));
    }

    // The limit counts every stored entry: the oldest go, readable or not, and the newest hundred stay.
    void keptUnreadableEntriesCountTowardsTheLimit()
    {
        // 99 readable calls plus the number 42 at index 10 make 100 stored entries, while the
        // model shows only 99. A limit applied to the readable calls alone would let the stored
        // list grow to 101.
        const QList<RecentCall> calls = recents(99);
        QJsonArray array;
        for (const RecentCall &call : calls)
            array.append(asObject(call));
        array.insert(10, QJsonValue(42));
        QSettings().setValue(keyRecents, QJsonDocument(array).toJson(QJsonDocument::Compact));

        const auto model = env.model();
        QCOMPARE(model->history->size(), 99);
        const RecentCall added = recent(1000);
        model->recordRecent(added);
        const QJsonArray after = storedRecentsArray();
        QCOMPARE(after.size(), 100);
        QCOMPARE(RecentCall::fromJson(after[0].toObject()), added);
        QCOMPARE(after[11], QJsonValue(42));
        // After the new call is put in front, 42 moves from index 10 to 11, and calls from index
        // 10 on sit two places later than in `calls`. The last slot, 99, thus holds calls.at(97),
        // and calls.at(98), the oldest, has been dropped.
        QCOMPARE(RecentCall::fromJson(after[99].toObject()), calls.at(97));
    }

    // The text is cut off in the middle, so the whole list fails to parse, not just one entry.
    // Loading gives an empty history and leaves the stored bytes as they were.
    void unreadableListLoadsNothing()
    {
        QSettings().setValue(keyRecents, QByteArray("[{\"id\":"));
        const auto model = env.model();
        QVERIFY(model->history->isEmpty());
        QCOMPARE(QSettings().value(keyRecents).toByteArray(), QByteArray("[{\"id\":"));
    }

    // ---- Line profiles ----

    void invalidPasswordStoresNothing()
    {
        // The password is checked before anything is written, so a rejected save leaves the
        // keychain and both preference keys untouched. The catch block also checks the message
        // shown to the user, which a check of the exception type alone would not cover.
        const auto model = env.model();
        model->profile.set(manualLine());
        model->password.set(QString());
        try {
            model->saveProfile();
            QFAIL("saveProfile accepted an empty password");
        } catch (const PhoneError &error) {
            QCOMPARE(error.message(), QStringLiteral("Indica la contraseña SIP válida."));
        }
        QVERIFY(env.keychain->accounts().isEmpty());
        QVERIFY(!QSettings().contains(keyProfiles));
        QVERIFY(!QSettings().contains(keyLast));
    }

    // The password goes to the keychain before the preferences are written. When the keychain
    // refuses it, saveProfile() throws and no profile is left behind without its password.
    void refusedKeychainLeavesThePreferences()
    {
        const auto model = env.model();
        model->profile.set(manualLine());
        model->password.set(testSecret);
        env.keychain->setWriteResult(SecureStoreBackend::WriteResult::refused);
        QVERIFY_THROWS_EXCEPTION(PhoneError, model->saveProfile());
        QVERIFY(!QSettings().contains(keyProfiles));
        QVERIFY(!QSettings().contains(keyLast));
    }

    // A manual line is remembered under the client's base URL. The stored value is the line's
    // account name, "sip-external|" plus its id, which is also the keychain account and the key of
    // the profile in the profile map.
    void manualLineIsTheLastOfTheClientOrigin()
    {
        const auto model = env.model();
        model->pbx().baseURL.set(QStringLiteral("https://pbx.one.test"));
        const SIPProfile line = manualLine();
        model->profile.set(line);
        model->password.set(testSecret);
        model->saveProfile();

        QCOMPARE(SecureStore::read(line.credentialAccount()), std::optional<QString>(testSecret));
        const QVariantMap last = QSettings().value(keyLast).toMap();
        QCOMPARE(
            last.value(QStringLiteral("https://pbx.one.test")).toString(), QStringLiteral("sip-external|") + line.id);
        QCOMPARE(PhoneModel::lastProfile(QStringLiteral("https://pbx.one.test")), std::optional<SIPProfile>(line));
        // Origins are compared as exact text here: the same address with a trailing slash finds
        // nothing.
        QCOMPARE(PhoneModel::lastProfile(QStringLiteral("https://pbx.one.test/")), std::optional<SIPProfile>());
    }

    // The label is not part of the account name, so the second save overwrites the first entry. No
    // base URL is set in this test: the origin under which the line is remembered is the one given
    // to managedLine().
    void managedLineReplacesItsEntry()
    {
        const auto model = env.model();
        SIPProfile line = managedLine(QStringLiteral("https://pbx.one.test"));
        model->profile.set(line);
        model->password.set(testSecret);
        model->saveProfile();
        line.label = QStringLiteral("Otra etiqueta");
        model->profile.set(line);
        model->saveProfile();

        QCOMPARE(storedProfiles().size(), 1);
        QCOMPARE(PhoneModel::profiles().value(line.credentialAccount()), line);
        QCOMPARE(QSettings().value(keyLast).toMap().value(QStringLiteral("https://pbx.one.test")).toString(),
            line.credentialAccount());
    }

    // The last-profile map holds only account names, so a name without an entry in the profile map
    // has to give an empty result.
    void lastProfileNamingAMissingAccount()
    {
        QSettings().setValue(keyLast, QVariantMap{{QStringLiteral("https://pbx.one.test"), QStringLiteral("gone")}});
        QCOMPARE(PhoneModel::lastProfile(QStringLiteral("https://pbx.one.test")), std::optional<SIPProfile>());
    }

    void profileAndPasswordSurviveARestart()
    {
        // The base URL must be stored before the models are built, because a model finds the line
        // to restore by its origin. The profile then comes from the preferences and the password
        // from the keychain.
        QSettings().setValue(QStringLiteral("pbxURL"), QStringLiteral("https://pbx.one.test"));
        const SIPProfile line = manualLine();
        {
            const auto model = env.model();
            model->profile.set(line);
            model->password.set(testSecret);
            model->saveProfile();
        }
        const auto again = env.model();
        QCOMPARE(again->profile.get(), line);
        QCOMPARE(again->password.get(), testSecret);
    }

    // An entry that does not decode is left out of profiles(), yet saving another line must write
    // it back unchanged. The final count of 3 is the good line, the broken one and the new one
    // under its own account.
    void unreadableProfileEntryIsKept()
    {
        const SIPProfile good = manualLine();
        QJsonObject stored;
        stored.insert(good.credentialAccount(), good.toJson().toQJsonObject());
        stored.insert(QStringLiteral("sip-external|broken"), QJsonObject{{"id", "broken"}});
        QSettings().setValue(keyProfiles, QJsonDocument(stored).toJson(QJsonDocument::Compact));

        QCOMPARE(PhoneModel::profiles().keys(), QStringList{good.credentialAccount()});

        const auto model = env.model();
        SIPProfile mine = manualLine();
        mine.host = QStringLiteral("another.provider.test");
        model->profile.set(mine);
        model->password.set(testSecret);
        model->saveProfile();

        const QJsonObject after = storedProfiles();
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.value(QStringLiteral("sip-external|broken")).toObject(), (QJsonObject{{"id", "broken"}}));
        QCOMPARE(PhoneModel::profiles().value(good.credentialAccount()), good);
        QCOMPARE(PhoneModel::profiles().value(mine.credentialAccount()), mine);
    }

    void oddLastProfileEntryIsKept()
    {
        const SIPProfile good = manualLine();
        QJsonObject stored;
        stored.insert(good.credentialAccount(), good.toJson().toQJsonObject());
        QSettings().setValue(keyProfiles, QJsonDocument(stored).toJson(QJsonDocument::Compact));
        // The second origin holds a number where an account name belongs. Looking it up gives no
        // profile, and saving a line for a third origin must keep the number as well as the first
        // origin's entry.
        QSettings().setValue(keyLast,
            QVariantMap{{QStringLiteral("https://pbx.one.test"), good.credentialAccount()},
                {QStringLiteral("https://odd.test"), 42}});

        QCOMPARE(PhoneModel::lastProfile(QStringLiteral("https://pbx.one.test")), std::optional<SIPProfile>(good));
        QCOMPARE(PhoneModel::lastProfile(QStringLiteral("https://odd.test")), std::optional<SIPProfile>());

        const auto model = env.model();
        model->pbx().baseURL.set(QStringLiteral("https://pbx.two.test"));
        model->profile.set(manualLine());
        model->password.set(testSecret);
        model->saveProfile();
        const QVariantMap last = QSettings().value(keyLast).toMap();
        QCOMPARE(last.size(), 3);
        QCOMPARE(last.value(QStringLiteral("https://odd.test")), QVariant(42));
        QCOMPARE(last.value(QStringLiteral("https://pbx.one.test")).toString(), good.credentialAccount());
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class because its Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPhoneStorage)
#include "tst_phonestorage.moc"
