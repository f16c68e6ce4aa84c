#pragma once

// Decides which received RTP packets may enter the jitter buffer.
// libre's jitter buffer compares every new packet with the last one it played: after one packet
// with a wild sequence number has been played, the real stream counts as "late" and is refused
// until the sequence numbers wrap round (minutes of silence). So a packet far ahead or far behind
// the stream, or from another synchronisation source, is held back until the packet that follows
// it confirms the new numbering (as RTP receivers usually probe a new source); then the stream
// restarts from there and the jitter buffer is flushed.

#include <cstdint>

namespace tarnel::ua {

class RtpSourceFilter {
public:
    enum class Verdict {
        accept, // in sequence, a small gap, a duplicate or slightly reordered
        restart, // a confirmed new source or numbering: flush the buffer, then accept
        drop, // unconfirmed jump or source
    };

    static constexpr uint16_t kMaxDropout = 3000; // packets ahead still taken as loss (a minute at 20 ms)
    static constexpr uint16_t kMaxMisorder = 100; // packets behind still handed to the jitter buffer

    Verdict check(uint32_t ssrc, uint16_t seq);
    void reset() { *this = RtpSourceFilter(); }

private:
    bool m_started = false;
    uint32_t m_ssrc = 0;
    uint16_t m_maxSeq = 0;
    bool m_probing = false;
    uint32_t m_probeSsrc = 0;
    uint16_t m_probeNext = 0;
};

} // namespace tarnel::ua
