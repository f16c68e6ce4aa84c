/*
 * Checks synthesised telephone sounds by reading their WAV bytes directly: header fields at fixed
 * offsets, then 16-bit samples from byte 44 on. The helpers turn sample positions into byte
 * offsets, and the tests use them to check exact silence, peak limits, repeated bursts and the
 * relative strength of two frequencies. Ranges count samples at 22050 per second, with the start
 * included and the end excluded. The last tests hand sound names and byte arrays to
 * AudioSinkOutput and look at whether a player comes back, without starting it.
 */
#include "phone/audiosinkoutput.h"
#include "phone/ringersounds.h"

#include <QTest>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace sounds = tarnel::ringersounds;

namespace {

constexpr double rate = 22050;

// There is no bounds check, so n must be below sampleCount(wav). Sample 0 sits at byte 44 and
// sample 10 at byte 64.
qint16 sampleAt(const QByteArray &wav, int n)
{
    return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * n);
}

// Counts everything after the 44-byte header as sample data, two bytes each: 7538 bytes give (7538
// - 44) / 2 = 3747 samples.
int sampleCount(const QByteArray &wav)
{
    return int((wav.size() - 44) / 2);
}

quint32 u32(const QByteArray &wav, int offset)
{
    return qFromLittleEndian<quint32>(wav.constData() + offset);
}

quint16 u16(const QByteArray &wav, int offset)
{
    return qFromLittleEndian<quint16>(wav.constData() + offset);
}

// Goertzel power of one frequency over samples [from, from + length).
double power(const QByteArray &wav, int from, int length, double frequency)
{
    // The recurrence below acts as a resonator tuned by this one factor, about 1.985 for 425 Hz.
    // It needs no whole number of cycles in the window.
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (int n = from; n < from + length; ++n) {
        const double s0 = sampleAt(wav, n) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude is not divided by the window length, so two results can be compared
    // only when their windows are equally long.
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// Demands exact zeros, so even a fade tail of one unit fails. An empty range counts as silent.
bool silent(const QByteArray &wav, int from, int to)
{
    for (int n = from; n < to; ++n)
        if (sampleAt(wav, n) != 0)
            return false;
    return true;
}

// Measures both polarities, so a wave whose largest swing is negative is not underestimated. A
// file without samples gives 0.
int peak(const QByteArray &wav)
{
    int result = 0;
    for (int n = 0; n < sampleCount(wav); ++n)
        result = std::max(result, std::abs(int(sampleAt(wav, n))));
    return result;
}

// The stored value of a sample computed in double precision (conversion of the WAV writer).
int expectedSample(double x)
{
    // The cast truncates toward zero, and the clamp at -1 stops at -32767, so the lowest 16-bit
    // value, -32768, is not produced.
    return x >= 1 ? 32767 : int(std::max(x, -1.0) * 32767);
}

// Returns raw bytes, so comparing two results demands bit-identical samples. A range that runs
// past the end comes back shorter.
QByteArray samplesOf(const QByteArray &wav, int from, int length)
{
    return wav.mid(44 + 2 * from, 2 * length);
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the table for
// its namesake, which then runs once per row.
class TestRingerSounds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // File size is 44 plus two bytes per sample. The bell lasts 6 s, so 6 · 22050 = 132300 samples
    // and 264644 bytes; a key tone of 0.14 s has 3087 samples and 6218 bytes.
    void header_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("fileSize");

        QTest::newRow("bell") << sounds::bell() << 132300 << 264644;
        QTest::newRow("ringback") << sounds::ringbackTone() << 110250 << 220544;
        QTest::newRow("hang-up") << sounds::hangupData() << 19845 << 39734;
        QTest::newRow("hold on") << sounds::holdOn() << 3747 << 7538;
        QTest::newRow("hold off") << sounds::holdOff() << 3747 << 7538;
        QTest::newRow("key 5") << sounds::keyTones().at(u'5') << 3087 << 6218;
        QTest::newRow("key #") << sounds::keyTones().at(u'#') << 3087 << 6218;
        const QByteArray empty = sounds::wavFile({}, 1);
        QTest::newRow("no samples") << empty << 0 << 44;
    }

    void header()
    {
        QFETCH(QByteArray, wav);
        QFETCH(int, samples);
        QFETCH(int, fileSize);

        QCOMPARE(wav.size(), fileSize);
        const quint32 n = quint32(samples) * 2;
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        // The RIFF length leaves out its own 8 leading bytes, hence 36 and not 44 on top of the
        // sample bytes.
        QCOMPARE(u32(wav, 4), 36 + n);
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(wav, 16), 16u);
        QCOMPARE(u16(wav, 20), quint16(1));
        QCOMPARE(u16(wav, 22), quint16(1));
        QCOMPARE(u32(wav, 24), 22050u);
        // Bytes per second follow from the other fields: 22050 samples · 1 channel · 2 bytes.
        // Changing the rate or sample width means changing this too.
        QCOMPARE(u32(wav, 28), 44100u);
        QCOMPARE(u16(wav, 32), quint16(2));
        QCOMPARE(u16(wav, 34), quint16(16));
        QCOMPARE(wav.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(wav, 40), n);
    }

    // Expected values come from multiplying value by scale, clamping to ±1, multiplying by 32767
    // and dropping the fraction: 0.5 gives 16383.5, stored as 16383. Rounding to nearest would
    // break several rows.
    void sampleConversion_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("stored");

        QTest::newRow("full scale") << 1.0 << 1.0 << 32767;
        QTest::newRow("above full scale") << 1.5 << 1.0 << 32767;
        QTest::newRow("negative full scale") << -1.0 << 1.0 << -32767;
        QTest::newRow("below negative full scale") << -2.0 << 1.0 << -32767;
        QTest::newRow("half truncated down") << 0.5 << 1.0 << 16383;
        QTest::newRow("negative half truncated toward zero") << -0.5 << 1.0 << -16383;
        QTest::newRow("just below full scale") << 0.99999 << 1.0 << 32766;
        QTest::newRow("scaled") << 1.0 << 0.7 << 22936;
        // Clamping has to follow scaling: 1.2 · 0.9 = 1.08 saturates at 32767, while clamping
        // first would store 0.9 of full scale.
        QTest::newRow("scaled past full scale") << 1.2 << 0.9 << 32767;
        QTest::newRow("zero") << 0.0 << 0.7 << 0;
    }

    void sampleConversion()
    {
        QFETCH(double, value);
        QFETCH(double, scale);
        QFETCH(int, stored);
        QCOMPARE(int(sampleAt(sounds::wavFile({value}, scale), 0)), stored);
    }

    void bell()
    {
        const QByteArray &wav = sounds::bell();
        QCOMPARE(sampleAt(wav, 0), qint16(0));
        // Peak-normalised to 0.8 of full scale.
        QCOMPARE(peak(wav), 26213);
        // The last strike starts at 1.95 s and rings 7717 samples; the rest of the 6 s is silent.
        QVERIFY(!silent(wav, 50600, 50714));
        // 1.95 · 22050 is 42997.5, so the strike starts at sample 42997 and ends before 42997 +
        // 7717 = 50714. The check above proves that the ring really lasts into its final 114
        // samples.
        QVERIFY(silent(wav, 50714, 132300));
        // Strikes alternate 1180 Hz and 1420 Hz: the first 0.05 s hold only the first strike.
        QVERIFY(power(wav, 0, 1102, 1180) > 10 * power(wav, 0, 1102, 1420));
    }

    void ringback()
    {
        const QByteArray &wav = sounds::ringbackTone();
        QCOMPARE(sampleAt(wav, 0), qint16(0));
        QVERIFY(silent(wav, 22050, 110250));
        // Inside the fade-in (t = 0.005 s, gain t / 0.01), at full level, and inside the fade-out.
        const auto tone = [](int n, double gain) {
            return expectedSample(0.5 * std::sin(2 * std::numbers::pi * 425 * n / rate) * gain);
        };
        // The fade lasts 220.5 samples, so sample 110 has a gain near 0.5. One unit of tolerance
        // absorbs a different truncation when the generator orders its arithmetic differently.
        QVERIFY(std::abs(sampleAt(wav, 110) - tone(110, 110 / rate / 0.01)) <= 1);
        QVERIFY(std::abs(sampleAt(wav, 11000) - tone(11000, 1)) <= 1);
        // Here the gain counts down to the end of the tone at sample 22050: 100 samples remain,
        // giving 100 / 220.5, about 0.45.
        QVERIFY(std::abs(sampleAt(wav, 21950) - tone(21950, 100 / rate / 0.01)) <= 1);
        // The last sample of the tone keeps 1 / (22050 · 0.01) of the level.
        QVERIFY(std::abs(int(sampleAt(wav, 22049))) <= expectedSample(0.5 / 220.5));
        QVERIFY(peak(wav) <= expectedSample(0.5));
    }

    void hangup()
    {
        const QByteArray &wav = sounds::hangupData();
        QCOMPARE(sampleAt(wav, 0), qint16(0));
        // Three equal bursts at 0, 0.3 and 0.6 s, silence between and after.
        QCOMPARE(samplesOf(wav, 6615, 3969), samplesOf(wav, 0, 3969));
        // Bursts start every 6615 samples (0.3 s) and last 3969 (0.18 s), so the third spans 13230
        // to 17199 and the final gap runs to 19845.
        QCOMPARE(samplesOf(wav, 13230, 3969), samplesOf(wav, 0, 3969));
        QVERIFY(silent(wav, 3969, 6615));
        QVERIFY(silent(wav, 10584, 13230));
        QVERIFY(silent(wav, 17199, 19845));
        // 850 Hz is the second harmonic of 425 Hz, so this also catches a badly distorted tone.
        QVERIFY(power(wav, 0, 3969, 425) > 100 * power(wav, 0, 3969, 850));
    }

    void keyTones_data()
    {
        QTest::addColumn<QChar>("key");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");

        const QString keys = QStringLiteral("123456789*0#");
        const int rows[] = {697, 770, 852, 941};
        const int columns[] = {1209, 1336, 1477};
        // Keys are listed row by row, three to a row. For '5', i is 4, so i / 3 = 1 picks 770 Hz
        // and i % 3 = 1 picks 1336 Hz.
        for (int i = 0; i < keys.size(); ++i)
            QTest::newRow(qPrintable(QString(keys[i]))) << keys[i] << rows[i / 3] << columns[i % 3];
    }

    void keyTones()
    {
        QFETCH(QChar, key);
        QFETCH(int, low);
        QFETCH(int, high);

        QCOMPARE(sounds::keyTones().size(), size_t(12));
        const QByteArray &wav = sounds::keyTones().at(key);
        QCOMPARE(sampleAt(wav, 0), qint16(0));
        QVERIFY(peak(wav) <= 22936);
        // The two strongest keypad frequencies are the key's row and column.
        QList<std::pair<double, int>> powers;
        // 1633 Hz belongs to the fourth DTMF column, which none of these twelve keys uses. It is
        // measured so that a stray tone there would be noticed.
        for (const int frequency : {697, 770, 852, 941, 1209, 1336, 1477, 1633})
            powers.append({power(wav, 0, sampleCount(wav), frequency), frequency});
        std::sort(powers.begin(), powers.end(), std::greater<>());
        // Either tone may be the stronger one, so the two leaders are reordered by frequency
        // before comparison.
        QCOMPARE(std::min(powers[0].second, powers[1].second), low);
        QCOMPARE(std::max(powers[0].second, powers[1].second), high);
    }

    void clicks_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");

        QTest::newRow("hold: high then low") << sounds::holdOn() << 880 << 587;
        QTest::newRow("resume: low then high") << sounds::holdOff() << 587 << 880;
    }

    void clicks()
    {
        QFETCH(QByteArray, wav);
        QFETCH(int, first);
        QFETCH(int, second);

        QCOMPARE(sampleAt(wav, 0), qint16(0));
        // A burst lasts 1543 samples (0.07 s) and the second begins at 2204, so the gap has 661
        // samples and the whole click 2204 + 1543 = 3747.
        QVERIFY(silent(wav, 1543, 2204));
        QVERIFY(power(wav, 0, 1543, first) > 10 * power(wav, 0, 1543, second));
        QVERIFY(power(wav, 2204, 1543, second) > 10 * power(wav, 2204, 1543, first));
        // Each burst is the same note whichever side it is on.
        QCOMPARE(samplesOf(wav, 2204, 1543), samplesOf(sounds::makeClick(second, first), 0, 1543));
        QVERIFY(peak(wav) <= 22936);
    }

    void soundsAreBuiltOnce()
    {
        QCOMPARE(sounds::bell().constData(), sounds::bell().constData());
        QCOMPARE(sounds::keyTones().at(u'1').constData(), sounds::keyTones().at(u'1').constData());
    }

    void alertSounds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("Glass") << "Glass" << true;
        QTest::newRow("Ping") << "Ping" << true;
        QTest::newRow("Submarine") << "Submarine" << true;
        QTest::newRow("Bottle") << "Bottle" << true;
        QTest::newRow("unknown") << "Funk" << false;
        QTest::newRow("case counts") << "ping" << false;
        QTest::newRow("empty") << "" << false;
    }

    void alertSounds()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        const std::optional<QByteArray> wav = sounds::alertSound(name);
        QCOMPARE(wav.has_value(), exists);
        tarnel::AudioSinkOutput output;
        QCOMPARE(output.systemSound(name) != nullptr, exists);
        // Unknown names stop here, because the optional is empty and must not be dereferenced
        // below.
        if (!exists)
            return;
        QCOMPARE(u32(*wav, 40) + 44, quint32(wav->size()));
        QVERIFY(sampleCount(*wav) > 0);
        QCOMPARE(sampleAt(*wav, 0), qint16(0));
    }

    // Each bad row changes one property of a good file, so a rejection points to one check. A
    // header with zero samples still counts as playable because its declared and actual data
    // lengths agree.
    void playerNeedsAPlayableWav_data()
    {
        QTest::addColumn<QByteArray>("wav");
        QTest::addColumn<bool>("playable");

        const QByteArray good = sounds::holdOn();
        QTest::newRow("synthesised") << good << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("header only, no samples") << sounds::wavFile({}, 1) << true;
        QTest::newRow("truncated header") << good.left(40) << false;
        QTest::newRow("not RIFF") << QByteArray("RIFX") + good.mid(4) << false;
        QByteArray floatFormat = good;
        // Byte 20 is the low byte of the format tag, where 1 means PCM and 3 means floating point.
        // Writing to the copy leaves good unchanged for the later rows.
        floatFormat[20] = 3;
        QTest::newRow("not PCM") << floatFormat << false;
        QByteArray eightBit = good;
        eightBit[34] = 8;
        QTest::newRow("8-bit samples") << eightBit << false;
        // Drops one sample while the header still declares 7494 data bytes, so 7492 remain.
        QTest::newRow("data shorter than declared") << good.left(good.size() - 2) << false;
    }

    void playerNeedsAPlayableWav()
    {
        QFETCH(QByteArray, wav);
        QFETCH(bool, playable);
        tarnel::AudioSinkOutput output;
        QCOMPARE(output.playerForWav(wav) != nullptr, playable);
    }
};

// Runs the tests with a core application, so no display is needed.
QTEST_GUILESS_MAIN(TestRingerSounds)
#include "tst_ringersounds.moc"
