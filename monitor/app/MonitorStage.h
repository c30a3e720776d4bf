#pragma once
// The stage of the monitor's life: starting, running, closing, closed. Every
// handler of a message, a signal, a session event or a menu asks the stage
// before it acts. The start runs nested event loops (the information window
// fades in and out), so messages and signals can arrive before the histories
// are loaded: a close asked for then is remembered and carried out once the
// start is through, and the shutdown writes the histories only when they were
// loaded from disk, so a close can never write an empty history over a full
// one.
#include <cstdint>

namespace cx {

enum class tStage : uint8_t { Starting, Running, Closing, Closed };

// What a close asks for: the close query first (WM_CLOSE, the Exit menu), or
// an end without a question (a session end, an end signal,
// WM_QUERYENDSESSION). The end without a question outranks the plain close.
enum class tCloseRequest : uint8_t { None, Close, EndSession };

class tMonitorStage {
public:
    tStage Stage() const { return m_stage; }
    bool Running() const { return m_stage == tStage::Running; }
    bool Closed() const { return m_stage == tStage::Closed; }

    // A close is asked for. True when the caller carries it out now (the
    // life runs); while starting the strongest request is remembered for
    // StartDone; while closing or closed it changes nothing.
    bool AskClose(tCloseRequest request) {
        if (m_stage == tStage::Starting) {
            if (request > m_pending) m_pending = request;
            return false;
        }
        return m_stage == tStage::Running;
    }
    // The close remembered during the start, if any.
    tCloseRequest PendingClose() const { return m_pending; }

    // The start is through: the life runs. Returns the close asked for
    // meanwhile, which the caller carries out now.
    tCloseRequest StartDone() {
        if (m_stage != tStage::Starting) return tCloseRequest::None;
        m_stage = tStage::Running;
        const tCloseRequest pending = m_pending;
        m_pending = tCloseRequest::None;
        return pending;
    }

    // The shutdown begins. True for the one call that begins it: from the
    // running life, or from a start that cannot go on.
    bool BeginClosing() {
        if (m_stage == tStage::Closing || m_stage == tStage::Closed) return false;
        m_stage = tStage::Closing;
        return true;
    }
    void SetClosed() { m_stage = tStage::Closed; }

    // The histories were read from disk. Until then the files on disk are
    // the only copy, and nothing may write over them.
    void SetHistoriesLoaded() { m_historiesLoaded = true; }
    bool HistoriesLoaded() const { return m_historiesLoaded; }
    // The shutdown wrote the histories; a second writer (the end at a lost
    // display, arriving in the middle of the shutdown) leaves them.
    void SetHistoriesWritten() { m_historiesWritten = true; }
    bool HistoriesWritten() const { return m_historiesWritten; }

private:
    tStage m_stage = tStage::Starting;
    tCloseRequest m_pending = tCloseRequest::None;
    bool m_historiesLoaded = false;
    bool m_historiesWritten = false;
};

}  // namespace cx
