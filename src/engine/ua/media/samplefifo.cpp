/*
 * Moves samples through a ring described by the index of its oldest sample and a fill count, under
 * one mutex, so writer and reader can be on different threads. Writes overwrite the oldest samples
 * when space runs out. Reads give silence until the prefill is queued, then drain the ring until
 * one comes up short, which starts the filling again.
 */
#include "engine/ua/media/samplefifo.h"

#include <algorithm>
#include <cstring>

namespace tarnel::ua {

SampleFifo::SampleFifo(size_t capacity, size_t prefill)
    : m_ring(std::max<size_t>(capacity, 1))
    , m_prefill(std::min(prefill, m_ring.size()))
{
}

void SampleFifo::write(const int16_t *samples, size_t count)
{
    if (!samples || count == 0)
        return;
    std::lock_guard guard(m_lock);
    const size_t cap = m_ring.size();
    // With capacity 4, 3 queued and 6 arriving, 3 + 2 samples count as dropped and the last 4 fill
    // the ring from index 0.
    if (count >= cap) {
        // Only the newest samples fit.
        m_dropped += m_size + (count - cap);
        samples += count - cap;
        count = cap;
        m_head = 0;
        m_size = 0;
    }
    const size_t overflow = m_size + count > cap ? m_size + count - cap : 0;
    m_dropped += overflow;
    m_head = (m_head + overflow) % cap;
    m_size -= overflow;
    // The copy splits at the ring's end: capacity 8, tail 6 and 5 samples put 2 there and 3 at
    // index 0.
    size_t tail = (m_head + m_size) % cap;
    size_t first = std::min(count, cap - tail);
    std::memcpy(&m_ring[tail], samples, first * sizeof(int16_t));
    std::memcpy(&m_ring[0], samples + first, (count - first) * sizeof(int16_t));
    m_size += count;
}

size_t SampleFifo::read(int16_t *out, size_t count)
{
    if (!out)
        return 0;
    std::lock_guard guard(m_lock);
    // A prefill of 0 still waits for one sample. The start delay counts only reads that find
    // enough queued.
    if (m_filling && m_size >= std::max<size_t>(m_prefill, 1)) {
        if (!m_started && m_startDelay > 0) {
            --m_startDelay;
        } else {
            m_filling = false;
            m_started = true;
        }
    }
    size_t n = 0;
    if (!m_filling) {
        const size_t cap = m_ring.size();
        n = std::min(count, m_size);
        size_t first = std::min(n, cap - m_head);
        std::memcpy(out, &m_ring[m_head], first * sizeof(int16_t));
        std::memcpy(out + first, &m_ring[0], (n - first) * sizeof(int16_t));
        m_head = (m_head + n) % cap;
        m_size -= n;
        if (n < count)
            m_filling = true;
    }
    std::fill(out + n, out + count, int16_t(0));
    return n;
}

void SampleFifo::clear()
{
    std::lock_guard guard(m_lock);
    m_head = 0;
    m_size = 0;
    m_filling = true;
}

size_t SampleFifo::size() const
{
    std::lock_guard guard(m_lock);
    return m_size;
}

void SampleFifo::setStartDelay(size_t reads)
{
    std::lock_guard guard(m_lock);
    if (!m_started)
        m_startDelay = reads;
}

void SampleFifo::discard(size_t count, size_t keep)
{
    std::lock_guard guard(m_lock);
    const size_t n = m_size > keep ? std::min(count, m_size - keep) : 0;
    m_head = (m_head + n) % m_ring.size();
    m_size -= n;
    m_dropped += n;
}

void SampleFifo::setCapacity(size_t capacity)
{
    capacity = std::max<size_t>(capacity, 1);
    std::lock_guard guard(m_lock);
    if (capacity == m_ring.size())
        return;
    const size_t keep = std::min(m_size, capacity);
    std::vector<int16_t> ring(capacity);
    const size_t cap = m_ring.size();
    for (size_t i = 0; i < keep; ++i)
        ring[i] = m_ring[(m_head + m_size - keep + i) % cap];
    m_dropped += m_size - keep;
    m_ring.swap(ring);
    m_head = 0;
    m_size = keep;
    // A prefill above the new capacity could never be reached, and read() would return silence for
    // ever.
    m_prefill = std::min(m_prefill, capacity);
}

size_t SampleFifo::capacity() const
{
    std::lock_guard guard(m_lock);
    return m_ring.size();
}

uint64_t SampleFifo::dropped() const
{
    std::lock_guard guard(m_lock);
    return m_dropped;
}

} // namespace tarnel::ua
