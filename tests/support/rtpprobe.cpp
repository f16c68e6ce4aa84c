/*
 * Binds a UDP socket to a loopback port the system picks and receives RTP on a thread until the
 * object goes. The thread sorts packets into counters and a list of telephone events, and sends
 * them back when echo is on. The counters are atomics read without the lock; the list needs the
 * mutex, which run() holds while it records a packet, so reset() never splits one.
 */
#include "support/rtpprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnel::test {

namespace {

// A G.711 sample counts as silence when it decodes to a small amplitude: mu-law 0xFF/0x7F and the
// codes next to them, A-law 0xD5/0x55 and theirs.
bool quietSample(uint8_t payloadType, uint8_t code)
{
    if (payloadType == 0)
        return (code & 0x7F) >= 0x7C;
    // A-law is sent with alternate bits inverted; undone, 0xD5 becomes 0x80 and 0x55 becomes 0x00,
    // both of magnitude 0.
    const uint8_t a = code ^ 0x55;
    return (a & 0x7F) <= 0x03;
}

} // namespace

RtpProbe::RtpProbe(bool echo)
    : m_echo(echo)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { run(); });
    }
}

RtpProbe::~RtpProbe()
{
    // The thread must end before the descriptor it polls is closed. It sees the flag within one
    // poll time-out, 50 ms.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<RtpProbe::TelephoneEvent> RtpProbe::telephoneEvents() const
{
    std::lock_guard guard(m_mutex);
    return m_events;
}

void RtpProbe::reset()
{
    std::lock_guard guard(m_mutex);
    m_events.clear();
    m_packets = 0;
    m_silent = 0;
    m_sound = 0;
    m_audioPayloadType = -1;
}

void RtpProbe::run()
{
    uint8_t buffer[2048];
    while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 12 || (buffer[0] >> 6) != 2)
            continue;
        if (m_echo)
            ::sendto(m_fd, buffer, size_t(n), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
        // The low four bits count 4-byte source entries after the 12 fixed bytes: a first byte of
        // 0x82 gives 12 + 8 = 20.
        const size_t header = 12 + 4 * size_t(buffer[0] & 0x0F);
        if (size_t(n) < header)
            continue;
        const uint8_t payloadType = buffer[1] & 0x7F;
        const uint8_t *payload = buffer + header;
        const size_t length = size_t(n) - header;
        std::lock_guard guard(m_mutex);
        ++m_packets;
        if (payloadType == 0 || payloadType == 8) {
            bool quiet = true;
            for (size_t i = 0; i < length && quiet; ++i)
                quiet = quietSample(payloadType, payload[i]);
            ++(quiet ? m_silent : m_sound);
            m_audioPayloadType = payloadType;
        } else if (payloadType >= 96 && length == 4) {
            m_events.append({payload[0], (payload[1] & 0x80) != 0});
        }
    }
}

} // namespace tarnel::test
