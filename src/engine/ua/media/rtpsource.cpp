/*
 * Keeps the newest sequence number of the current source beside one pending candidate. A packet
 * outside the window only becomes that candidate, and check() moves the stream there when the
 * directly following number arrives.
 */
#include "engine/ua/media/rtpsource.h"

namespace tarnel::ua {

RtpSourceFilter::Verdict RtpSourceFilter::check(uint32_t ssrc, uint16_t seq)
{
    if (!m_started) {
        m_started = true;
        m_ssrc = ssrc;
        m_maxSeq = seq;
        return Verdict::accept;
    }
    if (ssrc == m_ssrc) {
        // Unsigned 16-bit distances survive the wrap: from 65534 to 2, ahead is 4.
        const uint16_t ahead = uint16_t(seq - m_maxSeq);
        const uint16_t behind = uint16_t(m_maxSeq - seq);
        if (ahead != 0 && ahead < kMaxDropout) {
            m_maxSeq = seq;
            m_probing = false;
            return Verdict::accept;
        }
        if (behind <= kMaxMisorder)
            return Verdict::accept;
    }
    if (m_probing && ssrc == m_probeSsrc && seq == m_probeNext) {
        m_ssrc = ssrc;
        m_maxSeq = seq;
        m_probing = false;
        return Verdict::restart;
    }
    m_probing = true;
    m_probeSsrc = ssrc;
    m_probeNext = uint16_t(seq + 1);
    return Verdict::drop;
}

} // namespace tarnel::ua
