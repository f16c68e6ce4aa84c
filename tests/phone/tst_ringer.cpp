/*
 * Checks the ringer through a fake sound output that writes each player operation to one shared
 * log, so a test can compare exactly which sounds were created, started and stopped, and in what
 * order. Every test gets a new output and a new ringer, usually performs some steps, clears the
 * log and then looks at what the next step adds. Ringtones, ringback and previews exclude or
 * replace one another, while the hang-up tone, clicks and key tones play independently of them.
 * Repeats and preview ends run on real timers, so those tests wait in real time.
 */
#include "phone/ringer.h"
#include "phone/ringersounds.h"
#include "phone/ringtonechoice.h"
#include "soundnames.h"

#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using tarnel::Ringer;
using tarnel::RingtoneChoice;
using tarnel::SoundOutput;
using tarnel::SoundPlayer;
namespace sounds = tarnel::ringersounds;

// Lets the choice travel through QVariant, which the QTest data columns and QFETCH rely on. The
// macro has to stand outside any namespace and before the first use of the type in a column.
Q_DECLARE_METATYPE(RingtoneChoice)

namespace {

// Records every player operation as "<sound>:<operation>", the sound named after the WAV data it plays.
class FakeOutput : public SoundOutput {
public:
    // One log for all players of this output, so the order between different sounds can be
    // checked, such as the bell's stop coming before another sound's play.
    QStringList log;
    // Sounds whose player cannot be created.
    QSet<QString> broken;

    std::unique_ptr<SoundPlayer> playerForWav(const QByteArray &wav) override { return make(soundName(wav)); }

    // A name that is not a known alert sound gives no player, so a misspelt name in a ringtone
    // shows up as missing log entries.
    std::unique_ptr<SoundPlayer> systemSound(const QString &name) override
    {
        if (!sounds::alertSound(name))
            return nullptr;
        return make(name);
    }

    int count(const QString &entry) const { return int(log.count(entry)); }

private:
    // A player writes to its output through a plain pointer, so the output must outlive every
    // player it made.
    class Player : public SoundPlayer {
    public:
        Player(FakeOutput *output, QString name)
            : m_output(output)
            , m_name(std::move(name))
        {
        }
        // Nothing is really played and no player ever finishes by itself; stop entries in the log
        // therefore come from the ringer's calls alone.
        void play() override { record(QStringLiteral("play")); }
        void stop() override { record(QStringLiteral("stop")); }
        void setLooping(bool looping) override { record(looping ? QStringLiteral("loop") : QStringLiteral("once")); }
        void setVolume(double volume) override { record(QStringLiteral("volume=") + QString::number(volume)); }
        void rewind() override { record(QStringLiteral("rewind")); }

    private:
        void record(const QString &operation) { m_output->log.append(m_name + u':' + operation); }
        FakeOutput *m_output;
        QString m_name;
    };

    // A broken sound returns null and writes nothing, not even a create entry. Tests for
    // unplayable sounds can thus expect an empty log.
    std::unique_ptr<SoundPlayer> make(const QString &name)
    {
        if (broken.contains(name))
            return nullptr;
        log.append(name + QStringLiteral(":create"));
        return std::make_unique<Player>(this, name);
    }
};

// The log expected when the ringer builds its key players: 12 keys with a create and a volume
// entry each, 24 entries in all.
QStringList keyPlayersBuilt()
{
    QStringList log;
    // The order matters because whole logs are compared. It is the order of the character codes: #
    // comes before *, and * before the digits.
    for (const QChar key : QStringLiteral("#*0123456789"))
        log << QStringLiteral("key%1:create").arg(key) << QStringLiteral("key%1:volume=0.5").arg(key);
    return log;
}

} // namespace

class TestRinger : public QObject {
    Q_OBJECT

private:
    // Keeps the preferences written here out of the user's own settings where the platform honours
    // the path; the directory is deleted together with the test object.
    QTemporaryDir m_settingsDir;
    std::shared_ptr<FakeOutput> m_output;
    std::unique_ptr<Ringer> m_ringer;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        // setPath() affects only QSettings objects created afterwards, so it has to run before the
        // first test touches a preference. Both formats are redirected, whichever one the default
        // constructor uses.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void init()
    {
        // The ringtone preference outlives a single test, so it is removed before and after each
        // one; otherwise a choice stored by one test would change what start() plays in the next.
        QSettings().remove(QStringLiteral("pbxRingtone"));
        m_output = std::make_shared<FakeOutput>();
        m_ringer = std::make_unique<Ringer>(m_output);
    }

    void cleanup()
    {
        // The ringer goes first, since its players still point to the output and may log while
        // they are being torn down. Qt Test runs this even after a failed test.
        m_ringer.reset();
        m_output.reset();
        QSettings().remove(QStringLiteral("pbxRingtone"));
    }

    // ---- Choices ----

    void choices_data()
    {
        QTest::addColumn<RingtoneChoice>("choice");
        QTest::addColumn<QString>("rawValue");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<int>("intervalMs");

        // This choice has no system sound and an interval of 0: it is the bell, a WAV that loops
        // by itself. The others name a short alert sound that a timer has to repeat.
        QTest::newRow("antiguo") << RingtoneChoice(RingtoneChoice::antiguo) << "antiguo"
                                 << QStringLiteral("Teléfono antiguo") << "" << 0;
        QTest::newRow("clasico") << RingtoneChoice(RingtoneChoice::clasico) << "clasico"
                                 << "Cristal"
                                 << "Glass" << 2500;
        QTest::newRow("digital") << RingtoneChoice(RingtoneChoice::digital) << "digital"
                                 << "Digital"
                                 << "Ping" << 1600;
        QTest::newRow("suave") << RingtoneChoice(RingtoneChoice::suave) << "suave"
                               << "Suave"
                               << "Submarine" << 2800;
        QTest::newRow("burbuja") << RingtoneChoice(RingtoneChoice::burbuja) << "burbuja"
                                 << "Burbuja"
                                 << "Bottle" << 2000;
    }

    void choices()
    {
        QFETCH(RingtoneChoice, choice);
        QFETCH(QString, rawValue);
        QFETCH(QString, title);
        QFETCH(QString, sound);
        QFETCH(int, intervalMs);

        QCOMPARE(choice.rawValue(), rawValue);
        QCOMPARE(choice.id(), rawValue);
        QCOMPARE(choice.title(), title);
        QCOMPARE(choice.systemSoundName(), sound);
        // count() is a bare number in the duration's own unit, so changing that unit from
        // milliseconds would fail here even if the length stayed the same.
        QCOMPARE(int(choice.repeatInterval().count()), intervalMs);
        QVERIFY(RingtoneChoice::fromRawValue(rawValue) == choice);
    }

    // Fixes the order of the list as well as its content; a new ringtone has to be added here and
    // in the rows of choices_data().
    void allCasesInOrder()
    {
        QStringList raw;
        for (const RingtoneChoice choice : RingtoneChoice::allCases())
            raw << choice.rawValue();
        QCOMPARE(raw, QStringList({"antiguo", "clasico", "digital", "suave", "burbuja"}));
    }

    void current_data()
    {
        // An invalid QVariant stands for a preference that was never stored. Any text other than
        // an exact raw value falls back to antiguo: case, accents and blanks count, and the
        // displayed title is not accepted.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<RingtoneChoice>("expected");

        const RingtoneChoice antiguo = RingtoneChoice::antiguo;
        QTest::newRow("absent") << QVariant() << antiguo;
        QTest::newRow("empty") << QVariant(QString()) << antiguo;
        QTest::newRow("digital") << QVariant(QStringLiteral("digital")) << RingtoneChoice(RingtoneChoice::digital);
        QTest::newRow("burbuja") << QVariant(QStringLiteral("burbuja")) << RingtoneChoice(RingtoneChoice::burbuja);
        QTest::newRow("antiguo") << QVariant(QStringLiteral("antiguo")) << antiguo;
        QTest::newRow("capital letter") << QVariant(QStringLiteral("Digital")) << antiguo;
        QTest::newRow("accent") << QVariant(QStringLiteral("clásico")) << antiguo;
        QTest::newRow("blank around") << QVariant(QStringLiteral(" suave")) << antiguo;
        QTest::newRow("title instead of raw value") << QVariant(QStringLiteral("Cristal")) << antiguo;
        QTest::newRow("not a text") << QVariant(3) << antiguo;
    }

    void current()
    {
        QFETCH(QVariant, stored);
        QFETCH(RingtoneChoice, expected);
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("pbxRingtone"), stored);
        QVERIFY(RingtoneChoice::current() == expected);
    }

    // start() without an argument looks up the stored choice each time, so a change of ringtone
    // applies from the next ring without a new Ringer. The second start also stops the ringtone
    // still sounding from the first.
    void startReadsThePreferenceAtEveryRing()
    {
        QSettings().setValue(QStringLiteral("pbxRingtone"), QStringLiteral("digital"));
        m_ringer->start();
        QCOMPARE(m_output->log, QStringList({"Ping:create", "Ping:play"}));
        QSettings().setValue(QStringLiteral("pbxRingtone"), QStringLiteral("antiguo"));
        m_output->log.clear();
        m_ringer->start();
        QCOMPARE(m_output->log, QStringList({"Ping:stop", "bell:create", "bell:loop", "bell:play"}));
    }

    // ---- Ringtones ----

    void bellLoopsAtTheDefaultVolume()
    {
        m_ringer->start(RingtoneChoice::antiguo);
        // No volume entry appears between create and play: the ringer leaves the bell at the
        // player's own volume, unlike the ringback, which is set to 0.6.
        QCOMPARE(m_output->log, QStringList({"bell:create", "bell:loop", "bell:play"}));
        m_output->log.clear();
        m_ringer->stop();
        QCOMPARE(m_output->log, QStringList({"bell:stop"}));
    }

    // The first play comes at once and not after the first interval. There is no loop entry
    // either, because a named sound is repeated by the timer.
    void namedRingtonePlaysAtOnce_data()
    {
        QTest::addColumn<RingtoneChoice>("choice");
        QTest::addColumn<QString>("sound");
        QTest::newRow("clasico") << RingtoneChoice(RingtoneChoice::clasico) << "Glass";
        QTest::newRow("digital") << RingtoneChoice(RingtoneChoice::digital) << "Ping";
        QTest::newRow("suave") << RingtoneChoice(RingtoneChoice::suave) << "Submarine";
        QTest::newRow("burbuja") << RingtoneChoice(RingtoneChoice::burbuja) << "Bottle";
    }

    void namedRingtonePlaysAtOnce()
    {
        QFETCH(RingtoneChoice, choice);
        QFETCH(QString, sound);
        m_ringer->start(choice);
        QCOMPARE(m_output->log, QStringList({sound + ":create", sound + ":play"}));
    }

    void namedRingtoneRepeatsUntilStopped()
    {
        m_ringer->start(RingtoneChoice::digital);
        // The timer's period is covered by `choices`; here only that the repeat happens and ends.
        QTRY_COMPARE_WITH_TIMEOUT(m_output->count("Ping:play"), 2, 10000);
        // A timer tick reuses the same player: it stops and rewinds it before playing again, and
        // no second create appears.
        QCOMPARE(m_output->log, QStringList({"Ping:create", "Ping:play", "Ping:stop", "Ping:rewind", "Ping:play"}));
        m_ringer->stop();
        const int plays = m_output->count("Ping:play");
        // 2000 ms is longer than the 1600 ms period of this ringtone, so a timer that survived
        // stop() would add a play within the wait.
        QTest::qWait(2000);
        QCOMPARE(m_output->count("Ping:play"), plays);
        QCOMPARE(m_output->log.last(), QStringLiteral("Ping:stop"));
    }

    void startStopsTheBellFirst()
    {
        m_ringer->start(RingtoneChoice::antiguo);
        m_output->log.clear();
        m_ringer->start(RingtoneChoice::digital);
        QCOMPARE(m_output->log, QStringList({"bell:stop", "Ping:create", "Ping:play"}));
    }

    void startStopsTheNamedRingtoneFirst()
    {
        m_ringer->start(RingtoneChoice::suave);
        m_output->log.clear();
        m_ringer->start(RingtoneChoice::antiguo);
        // The old ringtone is stopped before the new player is even created, so the two never
        // sound together.
        QCOMPARE(m_output->log, QStringList({"Submarine:stop", "bell:create", "bell:loop", "bell:play"}));
        m_output->log.clear();
        // The old repeat timer is gone: no Submarine tick follows.
        QTest::qWait(3200);
        QVERIFY(m_output->log.isEmpty());
    }

    void missingAlertSoundKeepsTheTimer()
    {
        // systemSound() now returns null for this ringtone. Ringing goes on without a player, and
        // the ringer must not call one that does not exist.
        m_output->broken.insert(QStringLiteral("Ping"));
        m_ringer->start(RingtoneChoice::digital);
        QVERIFY(m_output->log.isEmpty());
        // Still ringing as far as the ringer knows: no ringback over it.
        m_ringer->ringback();
        QVERIFY(m_output->log.isEmpty());
        m_ringer->stop();
        m_ringer->ringback();
        QCOMPARE(m_output->log.first(), QStringLiteral("ringback:create"));
    }

    void unplayableBellPlaysNothing()
    {
        // The bell has no repeat timer, so without a player nothing is left that counts as
        // ringing. A named ringtone in the same situation still blocks the ringback through its
        // timer.
        m_output->broken.insert(QStringLiteral("bell"));
        m_ringer->start(RingtoneChoice::antiguo);
        QVERIFY(m_output->log.isEmpty());
        // Nothing rings, so the ringback may start.
        m_ringer->ringback();
        QCOMPARE(m_output->log.first(), QStringLiteral("ringback:create"));
    }

    // ---- Ringback ----

    void ringbackLoopsQuieter()
    {
        m_ringer->ringback();
        QCOMPARE(
            m_output->log, QStringList({"ringback:create", "ringback:loop", "ringback:volume=0.6", "ringback:play"}));
        // A second call while the ringback sounds must not restart it: create and play stay at one
        // each.
        m_ringer->ringback();
        QCOMPARE(m_output->count("ringback:create"), 1);
        QCOMPARE(m_output->count("ringback:play"), 1);
        m_output->log.clear();
        m_ringer->stop();
        QCOMPARE(m_output->log, QStringList({"ringback:stop"}));
    }

    // The two rows cover both ways of ringing, the bell through its looping player and a named
    // ringtone through its timer. Either must hold back the ringback.
    void ringbackDoesNothingWhileRinging_data()
    {
        QTest::addColumn<RingtoneChoice>("choice");
        QTest::newRow("bell") << RingtoneChoice(RingtoneChoice::antiguo);
        QTest::newRow("named") << RingtoneChoice(RingtoneChoice::burbuja);
    }

    void ringbackDoesNothingWhileRinging()
    {
        QFETCH(RingtoneChoice, choice);
        m_ringer->start(choice);
        m_output->log.clear();
        m_ringer->ringback();
        QVERIFY(m_output->log.isEmpty());
    }

    // ---- Preview ----

    void previewStopsItselfAfterItsLength()
    {
        // A preview starts the sound just as a ring does, with the same log; isPreviewing() is
        // what tells them apart, and it must turn false once the preview has ended by itself.
        m_ringer->preview(RingtoneChoice::antiguo);
        QCOMPARE(m_output->log, QStringList({"bell:create", "bell:loop", "bell:play"}));
        QVERIFY(m_ringer->isPreviewing());
        m_output->log.clear();
        QTRY_COMPARE_WITH_TIMEOUT(m_output->log, QStringList({"bell:stop"}), 10000);
        QVERIFY(!m_ringer->isPreviewing());
    }

    // A call's sound is never silenced nor cut short by a preview: pressed while the call rings, the preview
    // plays nothing; a call that starts ringing during a preview ends it and rings on past the preview's end.
    void previewLeavesTheRingOfACallAlone_data()
    {
        QTest::addColumn<bool>("callFirst");
        QTest::addColumn<bool>("ringback");
        QTest::newRow("incoming call, then preview") << true << false;
        QTest::newRow("outgoing call, then preview") << true << true;
        QTest::newRow("preview, then incoming call") << false << false;
        QTest::newRow("preview, then outgoing call") << false << true;
    }

    void previewLeavesTheRingOfACallAlone()
    {
        QFETCH(bool, callFirst);
        QFETCH(bool, ringback);
        // An incoming call stops whatever sounds and then starts the bell. An outgoing one calls
        // only ringback(), which does nothing during a real ring, so it has to recognise a preview
        // and end it on its own.
        const auto callRings = [&] {
            if (ringback) {
                m_ringer->ringback();
            } else {
                m_ringer->stop();
                m_ringer->start(RingtoneChoice::antiguo);
            }
        };
        const QString callSound = ringback ? QStringLiteral("ringback") : QStringLiteral("bell");
        if (callFirst) {
            callRings();
            m_output->log.clear();
            // The preview uses another sound (Bottle) than the call's bell or ringback, so its
            // entries cannot be mistaken for the call's in the counts below.
            m_ringer->preview(RingtoneChoice::burbuja);
            QVERIFY(m_output->log.isEmpty());
        } else {
            m_ringer->preview(RingtoneChoice::burbuja);
            callRings();
            QVERIFY(!m_ringer->isPreviewing());
            QCOMPARE(m_output->count(callSound + QStringLiteral(":play")), 1);
        }
        QVERIFY(!m_ringer->isPreviewing());
        // Clearing here drops the entries made while the two sounds changed over; from now on, a
        // stop of the call's sound could come only from a preview timer left running.
        m_output->log.clear();
        // Longer than a preview: nothing stops the call's sound.
        QTest::qWait(3000);
        QCOMPARE(m_output->count(callSound + QStringLiteral(":stop")), 0);
        m_ringer->stop();
        // The explicit stop() still reaches the player, which shows that the ringer had kept hold
        // of the call's sound through the wait.
        QCOMPARE(m_output->count(callSound + QStringLiteral(":stop")), 1);
    }

    void previewAgainRestartsIt()
    {
        m_ringer->preview(RingtoneChoice::antiguo);
        // Half of the 3000 ms that exceed a preview's length: the first preview is still sounding
        // at the restart, and its original end falls inside the second wait. The second preview,
        // begun 1500 ms later, must still be sounding then.
        QTest::qWait(1500);
        m_ringer->preview(RingtoneChoice::antiguo);
        // The restart stops the first bell, and that entry has to be cleared or it would be
        // counted as the end of the preview.
        m_output->log.clear();
        QTest::qWait(1500);
        // The first preview's end no longer applies.
        QCOMPARE(m_output->count("bell:stop"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_output->count("bell:stop"), 1, 10000);
    }

    void previewOfNamedRingtoneStopsItsTimer()
    {
        m_ringer->preview(RingtoneChoice::digital);
        // Digital repeats after 1600 ms, so the preview includes one repeat. That tick logs a stop
        // of its own before its rewind; asking for one rewind and a stop as the last entry singles
        // out the stop that ends the preview.
        QTRY_VERIFY_WITH_TIMEOUT(m_output->log.last() == QStringLiteral("Ping:stop") && m_output->log.count() >= 2
                && m_output->count("Ping:rewind") == 1,
            10000);
        const int plays = m_output->count("Ping:play");
        // Longer than the 1600 ms period, so a repeat timer that outlived the preview would be
        // noticed.
        QTest::qWait(2000);
        QCOMPARE(m_output->count("Ping:play"), plays);
    }

    // ---- One-shot sounds ----

    void hangupToneReplacesTheLastOne()
    {
        m_ringer->start(RingtoneChoice::antiguo);
        m_output->log.clear();
        // The exact log shows that the tone starts beside the ringing bell. The second call stops
        // the previous tone and creates a new player, so hang-up tones do not overlap.
        m_ringer->hangupTone();
        QCOMPARE(m_output->log, QStringList({"hangup:create", "hangup:volume=0.6", "hangup:play"}));
        m_output->log.clear();
        m_ringer->hangupTone();
        QCOMPARE(m_output->log, QStringList({"hangup:stop", "hangup:create", "hangup:volume=0.6", "hangup:play"}));
        // The bell was left alone.
        QCOMPARE(m_output->count("bell:stop"), 0);
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("sound");
        QTest::newRow("hold") << true << "holdOn";
        QTest::newRow("resume") << false << "holdOff";
    }

    // The flag picks one of two sounds, holdOn for true and holdOff for false. Both are played
    // once at volume 0.6, with no loop entry.
    void clicks()
    {
        QFETCH(bool, on);
        QFETCH(QString, sound);
        m_ringer->click(on);
        QCOMPARE(m_output->log, QStringList({sound + ":create", sound + ":volume=0.6", sound + ":play"}));
    }

    void stopLeavesOneShotSoundsAlone()
    {
        m_ringer->start(RingtoneChoice::antiguo);
        m_ringer->hangupTone();
        m_ringer->click(true);
        m_ringer->keyTone(QStringLiteral("1"));
        // Drops the entries of all four sounds, including the 24 from building the key players, so
        // that only the effect of stop() remains.
        m_output->log.clear();
        m_ringer->stop();
        QCOMPARE(m_output->log, QStringList({"bell:stop"}));
    }

    // ---- Key tones ----

    void keyTone_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("played");

        // Only the first character decides which key sounds: "5abc" plays 5 and "0#" plays 0,
        // while "+57" and " 5" play nothing, because the digit is not in front.
        QTest::newRow("digit") << "5"
                               << "key5";
        QTest::newRow("star") << "*"
                              << "key*";
        QTest::newRow("hash") << "#"
                              << "key#";
        QTest::newRow("first character only") << "5abc"
                                              << "key5";
        QTest::newRow("zero then more") << "0#"
                                        << "key0";
        QTest::newRow("not a key") << "x"
                                   << "";
        QTest::newRow("letter of the fourth column") << "A"
                                                     << "";
        QTest::newRow("plus") << "+57"
                              << "";
        QTest::newRow("blank first") << " 5"
                                     << "";
        // The accent combines with the 5 into one visible character, which is not the key 5. The
        // next row is a digit of another script (U+0665), which a general digit test would accept
        // although there is no such key.
        QTest::newRow("digit with combining accent") << QStringLiteral("5\u0301") << "";
        QTest::newRow("other script digit") << QStringLiteral("\u0665") << "";
    }

    void keyTone()
    {
        QFETCH(QString, key);
        QFETCH(QString, played);
        m_ringer->keyTone(key);
        // The first key tone builds all 12 players, even when the text matches no key. Only a
        // matching key adds its stop, rewind and play after them.
        QStringList expected = keyPlayersBuilt();
        if (!played.isEmpty())
            expected << played + ":stop" << played + ":rewind" << played + ":play";
        QCOMPARE(m_output->log, expected);
    }

    // Empty text returns before the players are built, unlike an unknown key, which still leaves
    // the 24 build entries.
    void emptyKeyDoesNothing()
    {
        m_ringer->keyTone(QString());
        QVERIFY(m_output->log.isEmpty());
    }

    void keyPlayersAreBuiltOnceAndRewound()
    {
        m_ringer->keyTone(QStringLiteral("5"));
        m_output->log.clear();
        m_ringer->keyTone(QStringLiteral("5"));
        // The first stop silences the last key played and the second belongs to the usual stop,
        // rewind, play of the new key; here both are key 5. With 9 next, the two stops go to
        // different players. No create entry appears again.
        QCOMPARE(m_output->log, QStringList({"key5:stop", "key5:stop", "key5:rewind", "key5:play"}));
        m_output->log.clear();
        m_ringer->keyTone(QStringLiteral("9"));
        QCOMPARE(m_output->log, QStringList({"key5:stop", "key9:stop", "key9:rewind", "key9:play"}));
    }

    void unplayableKeyIsLeftOut()
    {
        m_output->broken.insert(QStringLiteral("key5"));
        m_ringer->keyTone(QStringLiteral("5"));
        // Eleven playable keys with two entries each make 22, and nothing is played for the
        // missing key 5.
        QCOMPARE(m_output->log.count(), 22);
        m_output->log.clear();
        m_ringer->keyTone(QStringLiteral("6"));
        // There is no stop of an earlier key in front, since the 5 never had a player and so never
        // counted as the last key played.
        QCOMPARE(m_output->log, QStringList({"key6:stop", "key6:rewind", "key6:play"}));
    }
};

// The application object created here provides the event loop that qWait() and the QTRY macros
// run; the ringer's repeat and preview timers fire only while it runs.
QTEST_GUILESS_MAIN(TestRinger)
#include "tst_ringer.moc"
