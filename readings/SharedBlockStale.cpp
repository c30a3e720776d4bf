#include "readings/SharedBlockStale.h"

#include <algorithm>

namespace cx {

void tStaleBlock::DropEnded() {
    m_writers.erase(std::remove_if(m_writers.begin(), m_writers.end(),
                                   [](const tProcessWatch& writer) { return writer.Ended(); }),
                    m_writers.end());
}

void tStaleBlock::Look(const tBlockLook& look, uint64_t nowMs) {
    m_read = look.read;
    m_new = false;
    if (!look.read) return;
    // The first look at a block tells nothing of when it was written.
    m_new = m_fed && look.changed;
    m_fed = true;
    if (m_new) {
        // Written since the last pass: by a writer that still runs, or by one
        // to look for afresh once the bytes stand still.
        DropEnded();
        if (m_writers.empty()) m_searched = false;
    }
    // The time stamp counts once it has been seen moving: a publisher that
    // leaves the field alone never makes its block stale by it.
    if (look.stamp != 0) {
        if (m_stamp == 0 || look.stamp != m_stamp) {
            if (m_stamp != 0) m_stampMoved = true;
            m_lastStampMove = nowMs;
        }
        m_stamp = look.stamp;
        m_frozen = m_stampMoved && nowMs - m_lastStampMove >= kFrozenStampMs;
    } else {
        m_stamp = 0;
        m_stampMoved = false;
        m_frozen = false;
    }
}

bool tStaleBlock::Stale(const std::function<std::vector<tProcessWatch>()>& search) {
    if (!m_read) return m_fed;  // read before and not now: removed or cut short
    if (m_frozen) return true;
    if (m_new) return false;
    // The bytes stand still: they are a reading while their writer runs.
    DropEnded();
    if (!m_writers.empty()) return false;
    if (m_searched) return true;
    m_searched = true;
    if (search) m_writers = search();
    return m_writers.empty();
}

}  // namespace cx
