// The small parts of the media layer: the capture FIFO, the RTP source filter, G.711 edges and the
// rate converter of the devices.

#include "engine/ua/media/g711.h"
#include "engine/ua/media/rateconverter.h"
#include "engine/ua/media/rtpsource.h"
#include "engine/ua/media/samplefifo.h"
#include "mediatestkit.h"

#include <QTest>

#include <vector>

using namespace tarnel::ua;
using tarnel::mediatest::rms;
using tarnel::mediatest::toneSample;
using tarnel::mediatest::toneShare;

Q_DECLARE_METATYPE(RateConverter::Direction)

class TestMediaUnits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The samples written in these rows are never 0, so a 0 in an expected read stands for silence
    // filled in by the FIFO.
    void sampleFifo_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("prefill");
        // "w 1 2 3" writes the samples; "r 1 2 0" reads three samples and expects these values;
        // "c 6" changes the capacity to 6; "d 3 1" discards up to 3 samples, keeping at least 1;
        // "s 2" delays the first start by two reads.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("dropped");
        QTest::newRow("silence until the prefill is reached")
            << 10 << 4 << QStringList{"w 1 2 3", "r 0 0 0", "w 4", "r 1 2 3 4"} << 0;
        QTest::newRow("overflow drops the oldest") << 5 << 1 << QStringList{"w 1 2 3 4 5 6 7 8", "r 4 5 6 7 8 0"} << 3;
        // The first read empties the FIFO and pads with one 0. Sample 3 alone is then below the
        // prefill of 2, so it stays queued until 4 arrives.
        QTest::newRow("running dry waits for the prefill again")
            << 10 << 2 << QStringList{"w 1 2", "r 1 2 0", "w 3", "r 0", "w 4", "r 3 4"} << 0;
        QTest::newRow("wraps round") << 4 << 1 << QStringList{"w 1 2 3", "r 1 2", "w 4 5 6", "r 3 4 5 6"} << 0;
        QTest::newRow("a write larger than the whole buffer") << 3 << 1 << QStringList{"w 1 2 3 4 5", "r 3 4 5"} << 2;
        // Before the change the queue holds 2 3 4, a full buffer whose content may wrap round the
        // end of the storage. Growing to 6 must keep their order and leave room for three more.
        QTest::newRow("a larger capacity keeps what is queued")
            << 3 << 1 << QStringList{"w 1 2", "r 1", "w 3 4", "c 6", "w 5 6 7", "r 2 3 4 5 6 7"} << 0;
        QTest::newRow("a smaller capacity keeps the newest")
            << 6 << 1 << QStringList{"w 1 2 3 4 5", "c 2", "r 4 5 0"} << 3;
        // With three samples queued the prefill is met, yet two reads give silence. The delay
        // counts for the first start only: after running dry, 4 and 5 come out at the next read.
        QTest::newRow("the first start waits the reads asked for")
            << 10 << 2 << QStringList{"s 2", "w 1 2 3", "r 0", "r 0", "r 1", "r 2 3 0", "w 4 5", "r 4 5"} << 0;
        QTest::newRow("discarding the oldest") << 6 << 1 << QStringList{"w 1 2 3 4 5", "d 2 1", "r 3 4 5 0"} << 2;
        // Nine are asked for, but two must stay, so only 5 - 2 = 3 go.
        QTest::newRow("discarding keeps the newest asked for")
            << 6 << 1 << QStringList{"w 1 2 3 4 5", "d 9 2", "r 4 5 0"} << 3;
    }
    // Replays the steps on one FIFO, so each step sees what the earlier ones left behind. Anything
    // that is not w, s, d or c is taken as a read, whose numbers give both the expected values and
    // the count.
    void sampleFifo()
    {
        QFETCH(int, capacity);
        QFETCH(int, prefill);
        QFETCH(QStringList, steps);
        QFETCH(int, dropped);
        SampleFifo fifo{size_t(capacity), size_t(prefill)};
        for (const QString &step : steps) {
            QStringList parts = step.split(' ');
            const QString op = parts.takeFirst();
            std::vector<int16_t> values;
            for (const QString &p : parts)
                values.push_back(int16_t(p.toInt()));
            if (op == "w") {
                fifo.write(values.data(), values.size());
            } else if (op == "s") {
                fifo.setStartDelay(size_t(values.front()));
            } else if (op == "d") {
                fifo.discard(size_t(values.at(0)), size_t(values.at(1)));
            } else if (op == "c") {
                fifo.setCapacity(size_t(values.front()));
                QCOMPARE(fifo.capacity(), size_t(values.front()));
            } else {
                // Filled with -1, which no row expects, so a position the read leaves unwritten is
                // caught, even where silence is due.
                std::vector<int16_t> got(values.size(), -1);
                fifo.read(got.data(), got.size());
                QCOMPARE(got, values);
            }
        }
        QCOMPARE(fifo.dropped(), uint64_t(dropped));
    }

    // Letter n of the verdicts belongs to packet n. The filter is expected to move to a new
    // position only when a second packet confirms it; the first one is dropped but remembered.
    void sourceFilter_data()
    {
        QTest::addColumn<QStringList>("packets"); // "ssrc:seq"
        QTest::addColumn<QString>("verdicts"); // A accept, R restart, D drop
        QTest::newRow("in order") << QStringList{"1:10", "1:11", "1:12"} << "AAA";
        QTest::newRow("loss") << QStringList{"1:10", "1:20"} << "AA";
        QTest::newRow("duplicate and reordered") << QStringList{"1:10", "1:12", "1:11", "1:12"} << "AAAA";
        QTest::newRow("wrap round") << QStringList{"1:65534", "1:65535", "1:0", "1:1"} << "AAAA";
        QTest::newRow("jump ahead, confirmed") << QStringList{"1:10", "1:20000", "1:20001", "1:20002"} << "ADRA";
        QTest::newRow("jump ahead, alone") << QStringList{"1:10", "1:20000", "1:11", "1:12"} << "ADAA";
        QTest::newRow("jump behind, confirmed") << QStringList{"1:30000", "1:10", "1:11", "1:12"} << "ADRA";
        // Once source 2 has taken over, source 1 is the stranger, so its next packet is dropped
        // although its number would have followed on.
        QTest::newRow("new source, confirmed") << QStringList{"1:10", "2:500", "2:501", "2:502", "1:11"} << "ADRAD";
        QTest::newRow("new source, alone") << QStringList{"1:10", "2:500", "1:11"} << "ADA";
        // 6 follows 5, but from another source, so it confirms nothing and source 1 goes on.
        QTest::newRow("strangers in turn") << QStringList{"1:10", "2:5", "3:6", "1:11"} << "ADDA";
        // This row and the three below pin the limits: a gap of 2999 passes and 3000 does not; 100
        // behind passes and 101 does not.
        QTest::newRow("largest gap taken as loss") << QStringList{"1:10", "1:3009"} << "AA";
        QTest::newRow("gap too large") << QStringList{"1:10", "1:3010"} << "AD";
        QTest::newRow("latest reordering") << QStringList{"1:200", "1:100"} << "AA";
        QTest::newRow("too far behind") << QStringList{"1:200", "1:99"} << "AD";
    }
    void sourceFilter()
    {
        QFETCH(QStringList, packets);
        QFETCH(QString, verdicts);
        RtpSourceFilter filter;
        QString got;
        for (const QString &p : packets) {
            switch (filter.check(p.section(':', 0, 0).toUInt(), uint16_t(p.section(':', 1, 1).toUInt()))) {
            case RtpSourceFilter::Verdict::accept:
                got += 'A';
                break;
            case RtpSourceFilter::Verdict::restart:
                got += 'R';
                break;
            case RtpSourceFilter::Verdict::drop:
                got += 'D';
                break;
            }
        }
        QCOMPARE(got, verdicts);
    }

    // The allowed error grows with the level because G.711 uses wider steps for louder samples. A
    // standard decoder returns the highest sample as 32124 in mu-law and 32256 in A-law, 643 and
    // 511 below the input.
    void g711_data()
    {
        QTest::addColumn<bool>("mu");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("tolerance"); // allowed error after encoding and decoding
        for (bool mu : {true, false}) {
            const char *law = mu ? "mu" : "A";
            QTest::addRow("%s zero", law) << mu << 0 << 16;
            QTest::addRow("%s small", law) << mu << 100 << 16;
            QTest::addRow("%s speech level", law) << mu << -8000 << 300;
            QTest::addRow("%s highest", law) << mu << 32767 << 1100;
            // -32768 has no positive counterpart in 16 bits, so an encoder that just flips the
            // sign would go wrong here.
            QTest::addRow("%s lowest", law) << mu << -32768 << 1100;
        }
    }
    void g711()
    {
        QFETCH(bool, mu);
        QFETCH(int, sample);
        QFETCH(int, tolerance);
        const g711::Law law = mu ? g711::Law::Mu : g711::Law::A;
        const int decoded = g711::decode(law, g711::encode(law, int16_t(sample)));
        QVERIFY2(std::abs(decoded - sample) <= tolerance, qPrintable(QString::number(decoded)));
    }

    // Going down, a tone above 4 kHz has to be filtered out first, since at 8 kHz it comes back as
    // another tone: 11 - 8 = 3 kHz. Going up, mirrored copies around the old rate have to go: 1
    // kHz would also show at 7 kHz.
    void rateConverter_data()
    {
        QTest::addColumn<RateConverter::Direction>("direction");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("hz");
        QTest::addColumn<bool>("kept"); // the tone passes, alone; else it is gone (nothing folds back)
        const auto down = RateConverter::Direction::down;
        const auto up = RateConverter::Direction::up;
        QTest::newRow("48 to 8 kHz, 1 kHz") << down << 6 << 1000 << true;
        QTest::newRow("48 to 8 kHz, 3 kHz") << down << 6 << 3000 << true;
        QTest::newRow("48 to 8 kHz, 6 kHz would fold to 2 kHz") << down << 6 << 6000 << false;
        QTest::newRow("48 to 8 kHz, 11 kHz would fold to 3 kHz") << down << 6 << 11000 << false;
        QTest::newRow("16 to 8 kHz, 1 kHz") << down << 2 << 1000 << true;
        QTest::newRow("16 to 8 kHz, 6 kHz would fold to 2 kHz") << down << 2 << 6000 << false;
        QTest::newRow("8 to 48 kHz, 1 kHz, no images") << up << 6 << 1000 << true;
        QTest::newRow("8 to 48 kHz, 3 kHz, no images") << up << 6 << 3000 << true;
        QTest::newRow("8 to 16 kHz, 1 kHz, no images") << up << 2 << 1000 << true;
    }
    void rateConverter()
    {
        QFETCH(RateConverter::Direction, direction);
        QFETCH(int, factor);
        QFETCH(int, hz);
        QFETCH(bool, kept);
        const bool down = direction == RateConverter::Direction::down;
        // The low side is 8 kHz both ways. Factor 6 going down means 48000 samples in and 8000
        // out; going up it is 8000 in and 48000 out.
        const double inRate = down ? 8000.0 * factor : 8000.0;
        const double outRate = down ? 8000.0 : 8000.0 * factor;
        std::vector<int16_t> in(static_cast<size_t>(inRate)); // one second
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = toneSample(hz, i, 8000, inRate);
        RateConverter converter(direction, unsigned(factor));
        QVERIFY(converter.valid());
        std::vector<int16_t> out(static_cast<size_t>(outRate));
        // The output has no spare room, so the count returned must match it exactly, whatever the
        // filter's delay.
        QCOMPARE(converter.process(in.data(), in.size(), out.data()), out.size());
        // The filter's delay (a few ms) is past after the first tenth of a second.
        const std::vector<int16_t> settled(out.begin() + ptrdiff_t(out.size() / 10), out.end());
        const double gain = rms(settled) / rms(in);
        if (kept) {
            QVERIFY2(gain > 0.89 && gain < 1.12, qPrintable(QString::number(gain))); // within 1 dB
            const double share = toneShare(settled, hz, outRate);
            QVERIFY2(share > 0.999, qPrintable(QString::number(share)));
        } else {
            QVERIFY2(gain < 0.01, qPrintable(QString::number(gain))); // 40 dB down
        }
    }

    // The capture and playback paths convert what arrives, in pieces of any size: the result is
    // the same as converting everything at once.
    void rateConverterInPieces_data()
    {
        QTest::addColumn<RateConverter::Direction>("direction");
        QTest::addRow("down") << RateConverter::Direction::down;
        QTest::addRow("up") << RateConverter::Direction::up;
    }
    // A filter needs past samples, so its state must carry over from call to call. A loss at a
    // seam would change values, and the comparison is exact.
    void rateConverterInPieces()
    {
        QFETCH(RateConverter::Direction, direction);
        const unsigned factor = 6;
        std::vector<int16_t> in(4800);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = int16_t(toneSample(700, i, 6000, 48000) + toneSample(2900, i, 3000, 48000));
        const bool down = direction == RateConverter::Direction::down;
        const size_t outSize = down ? in.size() / factor : in.size() * factor;
        RateConverter whole(direction, factor);
        std::vector<int16_t> expected(outSize);
        QCOMPARE(whole.process(in.data(), in.size(), expected.data()), outSize);
        RateConverter pieces(direction, factor);
        std::vector<int16_t> got(outSize);
        const size_t sizes[] = {6, 54, 960, 12, 600}; // whole groups of the factor, as the capture gives
        size_t at = 0, written = 0;
        for (size_t i = 0; at < in.size(); ++i) {
            // The five sizes add up to 1632. After two rounds and four more pieces 504 samples are
            // left, so the last piece is cut from 600 to 504, still a multiple of 6.
            const size_t piece = std::min(sizes[i % std::size(sizes)], in.size() - at);
            written += pieces.process(in.data() + at, piece, got.data() + written);
            at += piece;
        }
        QCOMPARE(written, outSize);
        QCOMPARE(got, expected);
        // Without the reset the filter would still hold the end of the previous run, and the start
        // of the next output would differ.
        pieces.reset();
        std::vector<int16_t> again(outSize);
        pieces.process(in.data(), in.size(), again.data());
        QCOMPARE(again, expected); // a reset forgets the past input
    }

    // The rows sit on both sides of the limits: 2 and 12 are accepted, 1 and 13 refused.
    void rateConverterFactors_data()
    {
        QTest::addColumn<int>("factor");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1") << 1 << false;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("12") << 12 << true;
        QTest::newRow("13") << 13 << false;
    }
    void rateConverterFactors()
    {
        QFETCH(int, factor);
        QFETCH(bool, valid);
        for (auto direction : {RateConverter::Direction::down, RateConverter::Direction::up}) {
            RateConverter converter(direction, unsigned(factor));
            QCOMPARE(converter.valid(), valid);
            // Sized for the larger case, going up: factor 12 gives 48 samples in and room for 576.
            // Going down fills only 4 of them.
            std::vector<int16_t> in(size_t(factor) * 4, 100), out(in.size() * size_t(factor));
            // A converter that is not valid must report 0 samples.
            QCOMPARE(converter.process(in.data(), in.size(), out.data()) > 0, valid);
        }
    }

    // The round trip above cannot tell the two codes near zero apart: 0x7f also decodes to 0 in
    // mu-law, and 0x55 to -8 in A-law, within the tolerance. So the exact bytes for silence are
    // checked here.
    void g711Silence()
    {
        QCOMPARE(g711::encode(g711::Law::Mu, 0), uint8_t(0xff));
        QCOMPARE(g711::encode(g711::Law::A, 0), uint8_t(0xd5));
    }
};

QTEST_GUILESS_MAIN(TestMediaUnits)
#include "tst_media_units.moc"
