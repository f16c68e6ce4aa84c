// The audio driver registry and the built-in "null" and "file" drivers.

#include "capturedaudio.h"
#include "engine/ua/media/audiodevice.h"

#include <re.h>
#include <rem.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

using namespace tarnel::ua;

namespace {

// A registry entry with no device behind it: both open methods return ENODEV and leave the output
// pointer untouched, so only the name and the object's address matter to the registry test.
class FakeDriver : public AudioDriver {
public:
    explicit FakeDriver(const char *name)
        : m_name(name)
    {
    }
    const char *name() const override { return m_name; }
    int openPlayer(std::unique_ptr<AudioPlayer> &, const AudioFormat &, const std::string &, PlayerReadHandler,
        DeviceErrorHandler) override
    {
        return ENODEV;
    }
    int openSource(std::unique_ptr<AudioSource> &, const AudioFormat &, const std::string &, SourceWriteHandler,
        DeviceErrorHandler) override
    {
        return ENODEV;
    }

private:
    const char *m_name;
};

// One hundred samples rising from -15000 to 14700 in steps of 300. A 20 ms chunk at 8000 Hz takes
// 160, so a source playing this ramp has to start over within its first chunk.
const std::vector<int16_t> &ramp()
{
    static const std::vector<int16_t> r = [] {
        std::vector<int16_t> v(100);
        // The arithmetic is unsigned and wraps for i below 50; the cast to 16 bits brings the
        // negative value back, so i = 0 gives -15000 and i = 50 gives 0.
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = int16_t(i * 300 - 15000);
        return v;
    }();
    return r;
}

void writeWav(const QString &path, uint32_t rate, uint8_t channels, aufmt fmt, const std::vector<uint8_t> &bytes)
{
    aufile *file = nullptr;
    aufile_prm prm{rate, channels, fmt};
    QCOMPARE(aufile_open(&file, &prm, path.toUtf8().constData(), AUFILE_WRITE), 0);
    QCOMPARE(aufile_write(file, bytes.data(), bytes.size()), 0);
    // Releasing the reference closes the file and completes the WAV header, so the file can be
    // read back after this line.
    mem_deref(file);
}

// Fixes the byte order whatever the host uses. The cast to unsigned comes before the shift so that
// no sign bits move in: -15000 is 0xC568 and becomes 68 C5.
std::vector<uint8_t> littleEndian(const std::vector<int16_t> &samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        out.push_back(uint8_t(uint16_t(s) & 0xff));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

} // namespace

// The cases share one process-wide registry, and a driver registered by one case is still there
// for the next. The registry case therefore adds a name of its own, "extra", and leaves the
// built-in ones alone.
class TestMediaDrivers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(libre_init(), 0); }
    void cleanupTestCase() { libre_close(); }

    // The rows only look names up and open nothing, so "pulse" needs no running sound server here.
    // The match is exact: "NULL" does not find "null".
    void builtinDrivers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("null") << "null" << true;
        QTest::newRow("file") << "file" << true;
        QTest::newRow("pulse") << "pulse" << true;
        QTest::newRow("unknown") << "alsa" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("case matters") << "NULL" << false;
    }
    void builtinDrivers()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        AudioDriver *driver = findAudioDriver(name.toStdString());
        QCOMPARE(driver != nullptr, found);
        if (driver)
            QCOMPARE(QString(driver->name()), name);
    }

    void registeringReplaces()
    {
        AudioDriver *before = findAudioDriver("file");
        QVERIFY(before);
        registerAudioDriver(std::make_unique<FakeDriver>("extra"));
        QVERIFY(findAudioDriver("extra"));
        QCOMPARE(QString(findAudioDriver("extra")->name()), QString("extra"));
        QCOMPARE(findAudioDriver("file"), before); // others untouched

        AudioDriver *oldExtra = findAudioDriver("extra");
        registerAudioDriver(std::make_unique<FakeDriver>("extra"));
        // Different addresses prove the swap only while the old driver is still alive; had it been
        // freed, the new one could have landed at the same address.
        QVERIFY(findAudioDriver("extra") != oldExtra);
        QCOMPARE(QString(oldExtra->name()), QString("extra")); // a pointer handed out earlier stays valid
        registerAudioDriver(nullptr);
    }

    void nullDevicesArePaced()
    {
        AudioDriver *null = findAudioDriver("null");
        // Declared before the devices, so destroyed after them. The callbacks hold references to
        // these variables and may run on another thread, even when a failed check leaves the
        // function early.
        std::atomic<int> reads{0};
        std::atomic<size_t> readCount{0};
        Captured captured;
        std::unique_ptr<AudioPlayer> player;
        std::unique_ptr<AudioSource> source;
        QCOMPARE(null->openPlayer(player, AudioFormat{8000, 1, 20}, "",
                     [&](int16_t *, size_t n) {
                         // The size is stored before the counter goes up, so once reads has
                         // reached 3 the size is known to be set.
                         readCount = n;
                         ++reads;
                     },
                     {}),
            0);
        QCOMPARE(null->openSource(source, AudioFormat{8000, 1, 20}, "", captured.handler(), {}), 0);
        QTRY_VERIFY(reads >= 3 && captured.chunkCount() >= 3);
        player.reset();
        source.reset();
        // Taken after the devices are gone. The wait of 60 ms covers three periods of 20 ms, so a
        // timer still running would raise the count.
        const int after = reads;
        QTest::qWait(60);
        QCOMPARE(reads.load(), after); // nothing after the device is gone
        QCOMPARE(readCount.load(), size_t(160));
        QCOMPARE(captured.chunks.front(), size_t(160));
    }

    void refusedOpen_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("player");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("ptime");
        QTest::addColumn<QString>("device"); // "@name" is a file of the case's temporary folder
        // The exact errno value, or -1 where any non-zero error will do.
        QTest::addColumn<int>("error");
        QTest::newRow("null player, no ptime") << "null" << true << 8000 << 1 << 0 << "" << EINVAL;
        QTest::newRow("null source, no rate") << "null" << false << 0 << 1 << 20 << "" << EINVAL;
        QTest::newRow("file source, no file named") << "file" << false << 8000 << 1 << 20 << "" << ENOENT;
        QTest::newRow("file source, missing file") << "file" << false << 8000 << 1 << 20 << "@missing.raw" << ENOENT;
        QTest::newRow("file source, other rate") << "file" << false << 8000 << 1 << 20 << "@16k.wav" << ENOTSUP;
        QTest::newRow("file source, stereo") << "file" << false << 8000 << 1 << 20 << "@stereo.wav" << ENOTSUP;
        QTest::newRow("file source, broken wav") << "file" << false << 8000 << 1 << 20 << "@broken.wav" << -1;
        QTest::newRow("file player, no folder") << "file" << true << 8000 << 1 << 20 << "@none/out.wav" << ENOENT;
        QTest::newRow("file player, no ptime") << "file" << true << 8000 << 1 << 0 << "" << EINVAL;
    }
    void refusedOpen()
    {
        QFETCH(QString, driver);
        QFETCH(bool, player);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, ptime);
        QFETCH(QString, device);
        QFETCH(int, error);
        QTemporaryDir dir;
        writeWav(dir.filePath("16k.wav"), 16000, 1, AUFMT_S16LE, littleEndian(ramp()));
        writeWav(dir.filePath("stereo.wav"), 8000, 2, AUFMT_S16LE, littleEndian(ramp()));
        QFile broken(dir.filePath("broken.wav"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The length is given because the text holds zero bytes, at which a plain string write
        // would stop. The size field says 16, which fits the 24 bytes, so what is broken is the
        // junk where the format chunk belongs.
        broken.write("RIFF\x10\0\0\0WAVEjunkjunkjunk", 24);
        broken.close();
        if (device.startsWith('@'))
            device = dir.filePath(device.mid(1));

        AudioDriver *d = findAudioDriver(driver.toStdString());
        const AudioFormat format{uint32_t(rate), uint8_t(channels), uint32_t(ptime)};
        int err;
        if (player) {
            std::unique_ptr<AudioPlayer> out;
            err = d->openPlayer(out, format, device.toStdString(), [](int16_t *, size_t) {}, {});
            // An open that fails must leave the pointer empty, and one that succeeds must fill it;
            // the two sides have to agree either way.
            QCOMPARE(out == nullptr, err != 0);
        } else {
            std::unique_ptr<AudioSource> out;
            err = d->openSource(out, format, device.toStdString(), [](const int16_t *, size_t) {}, {});
            QCOMPARE(out == nullptr, err != 0);
        }
        if (error < 0)
            QVERIFY(err != 0);
        else
            QCOMPARE(err, error);
    }

    void fileSourceLoops_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("raw 16-bit") << "raw";
        QTest::newRow("wav 16-bit") << "wav";
        QTest::newRow("wav µ-law") << "ulaw";
        QTest::newRow("wav A-law") << "alaw";
    }
    // The 480 samples compared are three chunks of 160 and pass the end of the 100-sample ramp
    // four times. Sample 100 must be the first value again, and sample 479 the one at index 79.
    void fileSourceLoops()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path;
        std::vector<int16_t> expected = ramp();
        if (kind == "raw") {
            path = dir.filePath("ramp.pcm");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const auto bytes = littleEndian(ramp());
            f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
        } else if (kind == "wav") {
            path = dir.filePath("ramp.wav");
            writeWav(path, 8000, 1, AUFMT_S16LE, littleEndian(ramp()));
        } else {
            path = dir.filePath("ramp.WAV");
            const bool mu = kind == "ulaw";
            std::vector<uint8_t> coded;
            // G.711 loses precision, so the expected samples are overwritten with what the coded
            // bytes decode to; comparing with the plain ramp would fail.
            for (int16_t &s : expected) {
                coded.push_back(mu ? g711_pcm2ulaw(s) : g711_pcm2alaw(s));
                s = mu ? g711_ulaw2pcm(coded.back()) : g711_alaw2pcm(coded.back());
            }
            writeWav(path, 8000, 1, mu ? AUFMT_PCMU : AUFMT_PCMA, coded);
        }

        Captured captured;
        std::unique_ptr<AudioSource> source;
        QCOMPARE(findAudioDriver("file")->openSource(
                     source, AudioFormat{8000, 1, 20}, path.toStdString(), captured.handler(), {}),
            0);
        QTRY_VERIFY(captured.size() >= 480);
        source.reset();
        for (size_t i = 0; i < 480; ++i)
            QCOMPARE(captured.samples[i], expected[i % expected.size()]);
    }

    // A file with no samples has nothing to repeat. The open must still succeed and the source
    // keep delivering zeros, rather than fail or search for data without end.
    void fileSourceEmptyIsSilence()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath("empty.pcm"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        Captured captured;
        std::unique_ptr<AudioSource> source;
        QCOMPARE(findAudioDriver("file")->openSource(
                     source, AudioFormat{}, f.fileName().toStdString(), captured.handler(), {}),
            0);
        QTRY_VERIFY(captured.size() >= 320);
        source.reset();
        QCOMPARE(
            std::count(captured.samples.begin(), captured.samples.end(), int16_t(0)), long(captured.samples.size()));
    }

    void filePlayerWritesWav()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.wav");
        // Counts the samples handed out. Sample k has the value k * 7, so a lost, repeated or
        // swapped sample shows up in the file. Past k = 4681 the values wrap at 16 bits, on both
        // sides of the comparison.
        std::atomic<int> next{0};
        std::atomic<int> reads{0};
        std::unique_ptr<AudioPlayer> player;
        QCOMPARE(findAudioDriver("file")->openPlayer(player, AudioFormat{8000, 1, 20}, path.toStdString(),
                     [&](int16_t *s, size_t n) {
                         for (size_t i = 0; i < n; ++i)
                             s[i] = int16_t(next++ * 7);
                         ++reads;
                     },
                     {}),
            0);
        QTRY_VERIFY(reads >= 3);
        // Stops the callbacks, which freezes next, and finishes the file; both are needed before
        // it is read.
        player.reset();

        aufile *file = nullptr;
        aufile_prm prm{};
        QCOMPARE(aufile_open(&file, &prm, path.toUtf8().constData(), AUFILE_READ), 0);
        QCOMPARE(prm.srate, 8000u);
        QCOMPARE(int(prm.channels), 1);
        QCOMPARE(int(prm.fmt), int(AUFMT_S16LE));
        // The 64 spare bytes leave room for surplus data: with a buffer of the exact size, a file
        // that is too long would look right.
        std::vector<uint8_t> bytes(size_t(next.load()) * 2 + 64);
        size_t size = bytes.size();
        QCOMPARE(aufile_read(file, bytes.data(), &size), 0);
        mem_deref(file);
        QCOMPARE(size, size_t(next.load()) * 2); // every sample played is in the file
        // Joins the low and the high byte: sample 300 is 2100, or 0x0834, stored as 34 08.
        for (size_t i = 0; i < size / 2; ++i)
            QCOMPARE(int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8), int16_t(i * 7));
    }

    void filePlayerWithoutFile_data()
    {
        QTest::addColumn<QString>("device");
        QTest::newRow("empty") << "";
        QTest::newRow("default") << "default";
    }
    void filePlayerWithoutFile()
    {
        QFETCH(QString, device);
        std::atomic<int> reads{0};
        std::unique_ptr<AudioPlayer> player;
        QCOMPARE(findAudioDriver("file")->openPlayer(
                     player, AudioFormat{}, device.toStdString(), [&](int16_t *, size_t) { ++reads; }, {}),
            0);
        QTRY_VERIFY(reads >= 2);
        player.reset();
        // A relative name would end up in the working directory, so that is where a wrongly
        // created file would be.
        QVERIFY(!QFile::exists("default"));
    }
};

QTEST_GUILESS_MAIN(TestMediaDrivers)
#include "tst_media_drivers.moc"
