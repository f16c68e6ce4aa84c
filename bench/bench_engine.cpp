// Engine benchmark against sipp peers on 127.0.0.1 (never run by ctest; run it by hand from the build tree):
// time from cc_start to "registered", from command 1 to "established", and the process's memory and
// CPU use during one call of 30 seconds (change with --seconds N). The audio devices are the paced
// "null" driver, so the figures are those of signalling, RTP, coding and the jitter buffer.

#include "engine/bridge.h"
#include "support/engineharness.h"
#include "support/rtpprobe.h"
#include "support/sipp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Milliseconds allowed for each wait on an event or a sipp process. A round that runs out of time
// adds no figure, so the run count printed beside a median can be below kRounds.
constexpr int kWait = 15000;
constexpr int kRounds = 5;

// Reads one kB figure from the process's status: for "VmRSS:" and a line "VmRSS:   5120 kB",
// cutting the field and trimming leaves "5120 kB", whose first word gives 5120. The field must
// include its colon. Returns -1 when the file or the line is absent.
long statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

int threadCount()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

// User plus system time of all threads since the process began, so a caller takes the difference
// of two readings. Child processes such as sipp are not counted.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Takes its own copy of the times, since it sorts them. With an even count the median is the upper
// of the middle two: index 2 of 4.
void printTimes(const char *what, std::vector<double> times)
{
    if (times.empty()) {
        std::printf("%-34s no result\n", what);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-34s median %7.1f ms  min %7.1f ms  max %7.1f ms  (%zu runs)\n", what, times[times.size() / 2],
        times.front(), times.back(), times.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int seconds = 30;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--seconds"));
    // A "--seconds" with no value after it keeps the 30; a value that is not a number reads as 0
    // and becomes 1.
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(1, args.at(at + 1).toInt());

    EngineEvents &events = EngineEvents::instance();
    Sipp registrar(QStringLiteral("registrar_auth.xml"));
    registrar.setCalls(0);
    if (!registrar.start()) {
        std::printf("sipp registrar did not start: %s\n", qPrintable(registrar.error()));
        return 1;
    }
    const SIPProfile profile = testProfile(registrar.port());
    const QString config = testEngineConfig(profile);
    const QString account = profile.account();

    // Start-up to registration, engine started anew each round.
    std::vector<double> registerTimes;
    for (int round = 0; round < kRounds; ++round) {
        // Counted before the start, so that a "registered" of an earlier round is not taken for
        // this one, and one that comes before the wait begins is still found.
        const int from = events.count();
        QElapsedTimer timer;
        timer.start();
        if (startEngine(config, account) != 0)
            break;
        if (events.waitFor(QStringLiteral("registered"), kWait, from) >= 0)
            registerTimes.push_back(timer.nsecsElapsed() / 1e6);
        // Stops the engine between rounds only: after the last one (4 + 1 < 5 is false) it stays
        // up for the calls below.
        if (round + 1 < kRounds && !stopEngine())
            break;
    }
    printTimes("cc_start -> \"registered\"", registerTimes);

    // Dial to answer, one callee per call.
    RtpProbe probe;
    std::vector<double> dialTimes;
    for (int round = 0; round < kRounds; ++round) {
        Sipp callee(QStringLiteral("uas_answer.xml"));
        callee.setSdpPort(probe.port());
        if (!callee.start())
            break;
        const int from = events.count();
        QElapsedTimer timer;
        timer.start();
        cc_command(1, BridgeLine::calleeUri(callee).toUtf8().constData());
        if (events.waitFor(QStringLiteral("established"), kWait, from) >= 0)
            dialTimes.push_back(timer.nsecsElapsed() / 1e6);
        // Command 3 goes out even when the call was not established, so that no call is left over
        // for the next round.
        const int before = events.count();
        cc_command(3, "");
        events.waitFor(QStringLiteral("closed"), kWait, before);
        callee.waitForFinished(kWait);
    }
    printTimes("command 1 -> \"established\"", dialTimes);

    // One long call: memory and CPU of the whole process (the sipp peers are other processes).
    Sipp callee(QStringLiteral("uas_answer.xml"));
    callee.setSdpPort(probe.port());
    if (!callee.start()) {
        std::printf("sipp callee did not start\n");
        stopEngine();
        return 1;
    }
    // This baseline already holds what the registrations and the short dials left in memory.
    const long rssBefore = statusKb("VmRSS:");
    int from = events.count();
    cc_command(1, BridgeLine::calleeUri(callee).toUtf8().constData());
    if (events.waitFor(QStringLiteral("established"), kWait, from) < 0) {
        std::printf("the long call was not established\n");
        stopEngine();
        return 1;
    }
    std::printf("call of %d s: threads %d, RSS before the call %ld kB\n", seconds, threadCount(), rssBefore);
    // Read once the call is established, so its setup is not in the CPU figure.
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    long rssPeak = 0;
    for (int second = 1; second <= seconds; ++second) {
        QThread::msleep(1000);
        const long rss = statusKb("VmRSS:");
        // The highest of the one-second samples; a shorter peak between two of them goes unseen.
        rssPeak = std::max(rssPeak, rss);
        if (second % 5 == 0 || second == seconds) {
            // An average since the start of the measurement, not of the last five seconds: 0.6 s
            // of CPU over 30 s prints 2.0 %. The measured wall time is the divisor because the
            // sleeps overrun.
            const double cpu = cpuSeconds() - cpuStart;
            std::printf("  %3d s: RSS %6ld kB, CPU %5.2f s (%4.1f %% of one core)\n", second, rss, cpu,
                100.0 * cpu / (wall.nsecsElapsed() / 1e9));
        }
    }
    // Both waits below search from this one mark, so the two counts may arrive in either order.
    from = events.count();
    cc_command(8, "");
    const int tx = events.waitFor(QStringLiteral("media_tx"), kWait, from);
    const int rx = events.waitFor(QStringLiteral("media_rx"), kWait, from);
    std::printf("  RTP packets sent %d, received %d (%d expected each way at 50 per second); peak RSS %ld kB\n",
        events.at(tx).value, events.at(rx).value, 50 * seconds, rssPeak);
    cc_command(3, "");
    callee.waitForFinished(kWait);
    stopEngine();
    // Freed memory that the allocator keeps still counts as resident, so this figure need not fall
    // back to that of a fresh process.
    std::printf("RSS after stop %ld kB\n", statusKb("VmRSS:"));
    return 0;
}
