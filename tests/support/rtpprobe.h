#pragma once

// A media peer for tests: receives RTP on 127.0.0.1 (a port of its own), keeps what it saw, and can
// echo every packet to its sender so that the other side receives media too.

#include <QList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tarnel::test {

class RtpProbe {
public:
    struct TelephoneEvent {
        int event = 0; // 0-9 digits, 10 "*", 11 "#"
        bool end = false;
    };

    explicit RtpProbe(bool echo = true);
    ~RtpProbe();
    RtpProbe(const RtpProbe &) = delete;
    RtpProbe &operator=(const RtpProbe &) = delete;

    quint16 port() const { return m_port; }

    int packets() const { return m_packets.load(); }
    // Packets of a G.711 payload type (0 or 8) whose samples are all silence / not all silence.
    int silentAudioPackets() const { return m_silent.load(); }
    int soundAudioPackets() const { return m_sound.load(); }
    // The payload type of the last G.711 packet (0 or 8); -1 before one came.
    int audioPayloadType() const { return m_audioPayloadType.load(); }
    // Telephone-event packets (any dynamic payload type carrying a 4-byte RFC 4733 body).
    QList<TelephoneEvent> telephoneEvents() const;
    // Forgets the counts so far.
    void reset();

private:
    void run();

    int m_fd = -1;
    quint16 m_port = 0;
    bool m_echo = true;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_packets{0};
    std::atomic<int> m_silent{0};
    std::atomic<int> m_sound{0};
    std::atomic<int> m_audioPayloadType{-1};
    mutable std::mutex m_mutex;
    QList<TelephoneEvent> m_events;
    std::thread m_thread;
};

} // namespace tarnel::test
