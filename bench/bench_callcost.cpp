// What a call costs with the real sound server (never run by ctest; run it by hand from the build tree):
// against sipp on 127.0.0.1 and a private PulseAudio server (null sink and source at 48 kHz, as a
// desktop's devices run), for the "pulse" driver with voice processing off and on, each beside the
// same figures for the paced "null" driver as the floor:
//   - cc_start -> "registered" in a fresh process (the first start pays for every library's first use);
//   - command 1 -> "established";
//   - the process's CPU (utime + stime) during a call of --seconds N (10), RTP echoed by sipp, and the
//     sound server's own CPU in the same time; the process's thread wake-ups per second.
// Every variant runs once per round, in turn, for --rounds R (5) rounds; the medians are printed, so
// that other load on a shared machine weighs little.

#include "engine/bridge.h"
#include "support/engineharness.h"
#include "support/sipp.h"

#include "../tests/engine/pulseserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace tarnel;
using namespace tarnel::test;
using namespace tarnel::pulsetest;

namespace {

constexpr int kWait = 15000;
constexpr int kDials = 3; // dials per variant and round, besides the long call
constexpr int kColdStarts = 3; // fresh processes started per variant and round: the start varies most

struct Variant {
    const char *name;
    const char *driver;
    bool voiceProcessing;
};

constexpr Variant kVariants[] = {
    {"null driver (floor)", "null", false},
    {"pulse", "pulse", false},
    {"pulse + voice processing", "pulse", true},
};

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time of another process: the sum of its threads' run time in /proc (nanoseconds, where the
// utime and stime of /proc/PID/stat count in ticks of 10 ms).
double otherCpuSeconds(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

// Context switches of every thread of this process: each one is a wake-up of some thread.
long long switchesOfThreads()
{
    long long total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(tid + QStringLiteral("/status")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString configFor(const SIPProfile &profile, const Variant &variant)
{
    TestAudio audio;
    audio.driver = QString::fromLatin1(variant.driver);
    QString config = testEngineConfig(profile, audio);
    if (variant.voiceProcessing)
        config.replace(QStringLiteral("pulse_voice_processing no"), QStringLiteral("pulse_voice_processing yes"));
    return config;
}

// The child's part: one engine start in this fresh process, the time to "registered" printed in ms.
int coldStart(quint16 registrarPort, const Variant &variant)
{
    EngineEvents &events = EngineEvents::instance();
    const SIPProfile profile = testProfile(registrarPort);
    const QString config = configFor(profile, variant);
    const QString account = profile.account();
    QElapsedTimer timer;
    timer.start();
    if (startEngine(config, account) != 0)
        return 1;
    if (events.waitFor(QStringLiteral("registered"), kWait, 0) < 0)
        return 1;
    std::printf("%.3f\n", double(timer.nsecsElapsed()) / 1e6);
    std::fflush(stdout);
    stopEngine();
    return 0;
}

struct Figures {
    std::vector<double> registered; // ms, fresh process
    std::vector<double> established; // ms
    std::vector<double> cpu; // % of one core, this process
    std::vector<double> serverCpu; // % of one core, the sound server
    std::vector<double> wakeups; // per second, all threads of this process
    std::vector<double> rx; // packets received per second
};

double coldStartInChild(quint16 registrarPort, int variant, const QString &pulseAddress)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulseAddress);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--cold-start"), QString::number(registrarPort), QString::number(variant)});
    if (!child.waitForFinished(kWait) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

bool measureVariant(const Variant &variant, const SIPProfile &profile, qint64 serverPid, int seconds, Figures &out)
{
    EngineEvents &events = EngineEvents::instance();
    int from = events.count();
    if (startEngine(configFor(profile, variant), profile.account()) != 0
        || events.waitFor(QStringLiteral("registered"), kWait, from) < 0) {
        stopEngine();
        return false;
    }
    for (int dial = 0; dial < kDials; ++dial) {
        Sipp callee(QStringLiteral("uas_answer.xml"));
        callee.setRtpEcho(true);
        if (!callee.start())
            break;
        from = events.count();
        QElapsedTimer timer;
        timer.start();
        cc_command(1, BridgeLine::calleeUri(callee).toUtf8().constData());
        if (events.waitFor(QStringLiteral("established"), kWait, from) >= 0)
            out.established.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A short call, as a real one has audio before it ends.
        QThread::msleep(300);
        const int before = events.count();
        cc_command(3, "");
        events.waitFor(QStringLiteral("closed"), kWait, before);
        callee.waitForFinished(kWait);
    }

    Sipp callee(QStringLiteral("uas_answer.xml"));
    callee.setRtpEcho(true);
    bool ok = callee.start();
    from = events.count();
    if (ok) {
        cc_command(1, BridgeLine::calleeUri(callee).toUtf8().constData());
        ok = events.waitFor(QStringLiteral("established"), kWait, from) >= 0;
    }
    if (ok) {
        QThread::msleep(1000); // the devices settle
        const int countFrom = events.count();
        cc_command(8, "");
        const int rx0 = events.waitFor(QStringLiteral("media_rx"), kWait, countFrom);
        const double cpu0 = processCpuSeconds();
        const double server0 = otherCpuSeconds(serverPid);
        const long long switches0 = switchesOfThreads();
        QElapsedTimer wall;
        wall.start();
        QThread::msleep(ulong(seconds) * 1000);
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = processCpuSeconds() - cpu0;
        const double server = otherCpuSeconds(serverPid) - server0;
        const long long switches = switchesOfThreads() - switches0;
        const int countTo = events.count();
        cc_command(8, "");
        const int rx1 = events.waitFor(QStringLiteral("media_rx"), kWait, countTo);
        out.cpu.push_back(100.0 * cpu / elapsed);
        out.serverCpu.push_back(100.0 * server / elapsed);
        out.wakeups.push_back(double(switches) / elapsed);
        if (rx0 >= 0 && rx1 >= 0)
            out.rx.push_back(double(events.at(rx1).value - events.at(rx0).value) / elapsed);
        const int before = events.count();
        cc_command(3, "");
        events.waitFor(QStringLiteral("closed"), kWait, before);
        callee.waitForFinished(kWait);
    }
    stopEngine();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name, int fallback) {
        const int at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? std::max(0, args.at(at + 1).toInt()) : fallback;
    };
    const int cold = args.indexOf(QStringLiteral("--cold-start"));
    if (cold >= 0 && cold + 2 < args.size())
        return coldStart(quint16(args.at(cold + 1).toUInt()), kVariants[std::clamp(args.at(cold + 2).toInt(), 0, 2)]);
    const int seconds = std::max(1, option(QStringLiteral("--seconds"), 10));
    const int rounds = std::max(1, option(QStringLiteral("--rounds"), 5));
    // --only N: one variant (0 null, 1 pulse, 2 pulse with voice processing), e.g. under a profiler.
    const int only = args.contains(QStringLiteral("--only")) ? option(QStringLiteral("--only"), 0) : -1;

    if (!PulseServer::available()) {
        std::printf("pulseaudio and pactl are needed\n");
        return 1;
    }
    PulseServer server;
    if (!server.start()) {
        std::printf("the private sound server did not start\n");
        return 1;
    }
    ServerAddress address(server.address());
    Sipp registrar(QStringLiteral("registrar_auth.xml"));
    registrar.setCalls(0);
    if (!registrar.start()) {
        std::printf("sipp registrar did not start: %s\n", qPrintable(registrar.error()));
        return 1;
    }
    const SIPProfile profile = testProfile(registrar.port());

    // The sound server's own CPU with no call (its loopbacks keep the null devices paced).
    const double idle0 = otherCpuSeconds(server.processId());
    QThread::msleep(3000);
    const double serverIdle = 100.0 * (otherCpuSeconds(server.processId()) - idle0) / 3.0;

    std::map<int, Figures> figures;
    for (int round = 0; round < rounds; ++round) {
        for (int v = 0; v < int(std::size(kVariants)); ++v) {
            if (only >= 0 && v != only)
                continue;
            for (int start = 0; start < kColdStarts; ++start) {
                const double ms = coldStartInChild(registrar.port(), v, server.address());
                if (ms >= 0)
                    figures[v].registered.push_back(ms);
            }
            if (!measureVariant(kVariants[v], profile, server.processId(), seconds, figures[v]))
                std::printf("round %d, %s: the call failed\n", round + 1, kVariants[v].name);
        }
        std::printf("round %d of %d done\n", round + 1, rounds);
        std::fflush(stdout);
    }

    std::printf(
        "\nmedians of %d rounds, calls of %d s, sound server idle %.2f %% of one core\n", rounds, seconds, serverIdle);
    std::printf("%-26s %12s %12s %10s %12s %10s %9s\n", "", "registered", "established", "call CPU", "server CPU",
        "wake-ups/s", "RTP rx/s");
    for (int v = 0; v < int(std::size(kVariants)); ++v) {
        if (only >= 0 && v != only)
            continue;
        const Figures &f = figures[v];
        std::printf("%-26s %9.2f ms %9.2f ms %8.2f %% %10.2f %% %10.0f %9.1f\n", kVariants[v].name,
            median(f.registered), median(f.established), median(f.cpu), median(f.serverCpu), median(f.wakeups),
            median(f.rx));
    }
    return 0;
}
