// Voice processing on signals, without a sound server: the echo of the played audio is removed
// from the capture while the local talker's voice stays, and the played-audio timeline mixes the
// players for the capture streams.

#include "engine/ua/drivers/voiceprocessing.h"
#include "voicesignals.h"

#include <QTest>

#include <vector>

using namespace tarnel::ua;
using namespace tarnel::voicetest;

namespace {

// A call of seven seconds: the far end talks alone for four (only its echo is captured), then the
// local talker alone for two, then both. The echo comes back `delayMs` late, through a path of two
// reflections.
struct Scene {
    size_t rate;
    std::vector<int16_t> played;
    std::vector<int16_t> captured;

    Scene(size_t sampleRate, int delayMs)
        : rate(sampleRate)
    {
        const size_t n = rate * 7;
        const std::vector<double> far = voice(n, double(rate), 120, 3.1, 1, 6000);
        const std::vector<double> near = voice(n, double(rate), 210, 2.3, 2, 5000);
        const size_t delay = rate * size_t(delayMs) / 1000;
        const size_t second = delay + rate / 1000;
        played.resize(n);
        captured.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const bool farTalks = i < rate * 4 || i >= rate * 6;
            const bool nearTalks = i >= rate * 4;
            played[i] = farTalks ? clip(far[i]) : 0;
            double echo = 0;
            if (i >= delay)
                echo += 0.5 * played[i - delay];
            if (i >= second)
                echo += 0.2 * played[i - second];
            captured[i] = clip(echo + (nearTalks ? near[i] : 0));
        }
    }

    // The capture after processing, with the played audio as the reference or with silence.
    std::vector<int16_t> process(bool withReference) const
    {
        std::unique_ptr<VoiceProcessor> vp = VoiceProcessor::create(uint32_t(rate), 1);
        if (!vp)
            return {};
        std::vector<int16_t> out = captured;
        const std::vector<int16_t> silence(vp->chunkSamples(), 0);
        for (size_t i = 0; i + vp->chunkSamples() <= out.size(); i += vp->chunkSamples())
            vp->process(withReference ? played.data() + i : silence.data(), out.data() + i, 0);
        return out;
    }

    // Attenuation in dB over seconds [from, to).
    double reduction(const std::vector<int16_t> &out, double from, double to) const
    {
        const size_t a = size_t(from * double(rate)), b = size_t(to * double(rate));
        return decibels((power(captured, a, b) + 1) / (power(out, a, b) + 1));
    }
};

} // namespace

class TestPulseVoiceProcessing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formats_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("8 kHz mono") << 8000 << 1 << true;
        QTest::newRow("16 kHz mono") << 16000 << 1 << true;
        QTest::newRow("32 kHz mono") << 32000 << 1 << true;
        QTest::newRow("48 kHz mono") << 48000 << 1 << true;
        QTest::newRow("44.1 kHz") << 44100 << 1 << false;
        QTest::newRow("11025 Hz") << 11025 << 1 << false;
        QTest::newRow("no rate") << 0 << 1 << false;
        QTest::newRow("stereo") << 8000 << 2 << false;
        QTest::newRow("no channels") << 8000 << 0 << false;
    }
    void formats()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, accepted);
        std::unique_ptr<VoiceProcessor> vp = VoiceProcessor::create(uint32_t(rate), uint8_t(channels));
        QCOMPARE(vp != nullptr, accepted);
        if (vp) {
            QCOMPARE(vp->chunkSamples(), size_t(rate / 100));
            // The first chunk is taken at once: the library was set to this rate.
            std::vector<int16_t> played(vp->chunkSamples(), 1000), captured(vp->chunkSamples(), 500);
            QVERIFY(vp->process(played.data(), captured.data(), 40));
        }
    }

    void echoIsCancelled_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("8 kHz, short delay") << 8000 << 20;
        QTest::newRow("8 kHz, 60 ms") << 8000 << 60;
        QTest::newRow("8 kHz, 150 ms") << 8000 << 150;
        QTest::newRow("16 kHz, 60 ms") << 16000 << 60;
        QTest::newRow("48 kHz, 60 ms") << 48000 << 60;
    }
    void echoIsCancelled()
    {
        QFETCH(int, rate);
        QFETCH(int, delayMs);
        const Scene scene(size_t(rate), delayMs);
        const std::vector<int16_t> out = scene.process(true);
        QCOMPARE(out.size(), scene.captured.size());

        // Echo alone, once the canceller has settled.
        const double echoDrop = scene.reduction(out, 1.5, 4);
        QVERIFY2(echoDrop > 20, qPrintable(QStringLiteral("echo reduced by %1 dB").arg(echoDrop)));
        // The local talker alone keeps its level.
        const double voiceDrop = scene.reduction(out, 4.5, 6);
        QVERIFY2(std::abs(voiceDrop) < 3, qPrintable(QStringLiteral("voice changed by %1 dB").arg(voiceDrop)));

        // Without the played audio as its reference the same capture keeps most of its echo:
        // the drop above is the canceller's, not the noise suppressor's.
        const std::vector<int16_t> blind = scene.process(false);
        const double blindDrop = scene.reduction(blind, 1.5, 4);
        QVERIFY2(blindDrop < 10, qPrintable(QStringLiteral("echo reduced by %1 dB without reference").arg(blindDrop)));
        QVERIFY(echoDrop > blindDrop + 15);
    }

    void referenceMixesPlayers()
    {
        EchoReference reference(8000);
        const std::vector<int16_t> a(8000, 100), b(8000, 50);
        int64_t cursorA = -1, cursorB = -1, reader = -1;
        // Both players queue a second ahead of the clock; the reader is at the clock.
        reference.write(cursorA, a.data(), a.size(), 1);
        reference.write(cursorB, b.data(), b.size(), 1);
        std::vector<int16_t> out(80);
        reference.read(reader, out.data(), out.size());
        QCOMPARE(std::count(out.begin(), out.end(), int16_t(150)), long(out.size()));
    }

    void referenceSaturates()
    {
        EchoReference reference(8000);
        const std::vector<int16_t> loud(4000, 30000);
        int64_t w1 = -1, w2 = -1, reader = -1;
        reference.write(w1, loud.data(), loud.size(), 1);
        reference.write(w2, loud.data(), loud.size(), 1);
        std::vector<int16_t> out(80);
        reference.read(reader, out.data(), out.size());
        QCOMPARE(std::count(out.begin(), out.end(), int16_t(32767)), long(out.size()));
    }

    void referenceSilentWithoutPlayers()
    {
        EchoReference reference(16000);
        int64_t reader = -1;
        std::vector<int16_t> out(160, 7);
        reference.read(reader, out.data(), out.size());
        QCOMPARE(std::count(out.begin(), out.end(), int16_t(0)), long(out.size()));
        QVERIFY(reader > 0);
    }

    void referenceStereoIsAveraged()
    {
        EchoReference reference(8000);
        std::vector<int16_t> stereo(16000);
        for (size_t i = 0; i < stereo.size(); i += 2) {
            stereo[i] = 1000;
            stereo[i + 1] = 3000;
        }
        int64_t writer = -1, reader = -1;
        reference.write(writer, stereo.data(), stereo.size(), 2);
        std::vector<int16_t> out(80);
        reference.read(reader, out.data(), out.size());
        QCOMPARE(std::count(out.begin(), out.end(), int16_t(2000)), long(out.size()));
    }
};

QTEST_GUILESS_MAIN(TestPulseVoiceProcessing)
#include "tst_pulse_voiceprocessing.moc"
