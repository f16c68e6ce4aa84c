// Capture under load (never run by ctest; run it by hand from the build tree): one call against a sipp
// callee, the microphone a tone from a private PulseAudio server (its sine source, through the real
// capture path), while a busy process runs on every core at the same priority. Prints the longest
// silent gap in what reached the callee (no hold in this call), the frames the engine dropped and
// filled in, over 60 seconds (change with --seconds N; --idle runs without the busy processes).
// Aim: the longest gap at most 40 ms, no frame dropped.

#include "engine/pulseserver.h"
#include "engine/ua/core/ua.h"
#include "engine/uatestkit.h"
#include "support/sipp.h"

#include <QCoreApplication>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Receives the engine's RTP and keeps, per packet, its timestamp and whether it carried sound.
class ToneReceiver {
public:
    struct Packet {
        uint32_t timestamp;
        bool sound;
    };

    ToneReceiver()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
            && ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
            m_port = ntohs(addr.sin_port);
            m_thread = std::thread([this] { run(); });
        }
    }
    ~ToneReceiver()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

    quint16 port() const { return m_port; }
    std::vector<Packet> packets() const
    {
        std::lock_guard guard(m_mutex);
        return m_packets;
    }

private:
    void run()
    {
        uint8_t buffer[2048];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n < 12 + 160 || (buffer[1] & 0x7f) != 0)
                continue;
            const uint32_t ts
                = uint32_t(buffer[4]) << 24 | uint32_t(buffer[5]) << 16 | uint32_t(buffer[6]) << 8 | buffer[7];
            // A mu-law frame is silence when every sample is near zero (0x7C..0x7F and 0xFC..0xFF).
            const bool sound = std::any_of(buffer + 12, buffer + n, [](uint8_t code) { return (code & 0x7f) < 0x7c; });
            std::lock_guard guard(m_mutex);
            m_packets.push_back({ts, sound});
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Packet> m_packets;
    std::thread m_thread;
};

// The longest stretch without sound, in ms of RTP time, after the first sound: silent frames and
// frames that never came (a jump of the timestamp) alike.
double longestGapMs(const std::vector<ToneReceiver::Packet> &packets)
{
    auto first = std::find_if(packets.begin(), packets.end(), [](const auto &p) { return p.sound; });
    double longest = 0;
    uint32_t lastSound = first == packets.end() ? 0 : first->timestamp;
    for (auto it = first; it != packets.end(); ++it) {
        if (!it->sound)
            continue;
        const double gap = double(int32_t(it->timestamp - lastSound) - 160) / 8.0;
        longest = std::max(longest, gap);
        lastSound = it->timestamp;
    }
    return longest;
}

// The test agent's configuration with the microphone on the server's tone.
std::string engineConfig()
{
    std::string text = uakit::configText();
    const std::string nullSource = "audio_source null,default";
    text.replace(text.find(nullSource), nullSource.size(), "audio_source pulse,ttone");
    return text + "module pulse\n";
}

bool loadToneSource(const QString &address)
{
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), address);
    pactl.setProcessEnvironment(environment);
    pactl.start(QStringLiteral("pactl"),
        {QStringLiteral("load-module"), QStringLiteral("module-sine-source"), QStringLiteral("source_name=ttone"),
            QStringLiteral("rate=48000"), QStringLiteral("frequency=440")});
    return pactl.waitForFinished(10000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int seconds = 60;
    const int at = args.indexOf(QStringLiteral("--seconds"));
    if (at >= 0 && at + 1 < args.size())
        seconds = std::max(5, args.at(at + 1).toInt());
    const bool busy = !args.contains(QStringLiteral("--idle"));

    pulsetest::PulseServer server;
    if (!pulsetest::PulseServer::available() || !server.start() || !loadToneSource(server.address())) {
        std::printf("no private PulseAudio server with a sine source\n");
        return 1;
    }
    pulsetest::ServerAddress serverAddress(server.address());

    ToneReceiver receiver;
    Sipp callee(QStringLiteral("uas_answer.xml"));
    callee.setSdpPort(receiver.port());
    if (!receiver.port() || !callee.start()) {
        std::printf("sipp callee did not start\n");
        return 1;
    }

    // A busy process per core, at our own priority.
    std::vector<std::unique_ptr<QProcess>> load;
    for (int i = 0; busy && i < QThread::idealThreadCount(); ++i) {
        auto spinner = std::make_unique<QProcess>();
        spinner->setStandardOutputFile(QProcess::nullDevice());
        spinner->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        load.push_back(std::move(spinner));
    }

    libre_init();
    {
        uakit::Stack stack;
        const std::string account = uakit::accountText("127.0.0.1:5060");
        if (stack.start(engineConfig(), account) != 0) {
            std::printf("the user agent did not start\n");
            return 1;
        }
        ua::Call *call = nullptr;
        const std::string target = "sip:bob@" + callee.address().toStdString();
        if (ua::ua_connect(stack.agent, &call, nullptr, target.c_str(), false) != 0
            || !uakit::runUntil([] { return uakit::seen(ua::EventType::CALL_ESTABLISHED); }, 15000)) {
            std::printf("the call was not established\n");
            return 1;
        }
        uakit::runFor(seconds * 1000);
        const ua::Stream *stream = ua::audio_strm(ua::call_audio(call));
        const uint32_t sent = ua::stream_metric_get_tx_n_packets(stream);
        const uint32_t dropped = ua::stream_metric_get_tx_n_dropped(stream);
        const uint32_t concealed = ua::stream_metric_get_tx_n_concealed(stream);
        ua::ua_hangup(stack.agent, call, 0, nullptr);
        uakit::runFor(200);

        const std::vector<ToneReceiver::Packet> packets = receiver.packets();
        const auto silent = std::count_if(packets.begin(), packets.end(), [](const auto &p) { return !p.sound; });
        std::printf("capture under load: %d s, %s, %d cores\n", seconds, busy ? "every core busy" : "idle",
            QThread::idealThreadCount());
        std::printf("  frames sent %u, received by the callee %zu, silent %ld\n", sent, packets.size(), long(silent));
        std::printf("  longest silent gap %.0f ms (aim: at most 40 ms)\n", longestGapMs(packets));
        std::printf("  frames dropped %u (aim: 0), filled in %u\n", dropped, concealed);
    }
    libre_close();
    for (auto &spinner : load)
        spinner->kill();
    for (auto &spinner : load)
        spinner->waitForFinished(2000);
    return 0;
}
