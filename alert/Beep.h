#pragma once
// The beeps of the alert window: a thread that sounds 2000 Hz for 400 ms
// every second until asked to stop, on whatever speaker this machine offers.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cx {

// Where a tone goes.
class IBeepSink {
public:
    virtual ~IBeepSink() = default;
    // Starts a tone of `hz` meant to last `ms`. Devices that can time a tone
    // end it themselves, so a process that dies mid-tone leaves no whistle.
    virtual void Start(int hz, int ms) = 0;
    // Ends the tone started last; harmless when it has ended.
    virtual void Stop() = 0;
    // What the sink sounds on, for the event log and tests: "evdev <path>",
    // "console <path>", "bell" or "silent".
    virtual std::string Describe() const = 0;
};

// The places a speaker is looked for.
struct tBeepDevices {
    std::filesystem::path root = "/";  // /dev/... below it
    bool displayBell = true;           // whether the display's bell may be used
};

// The first speaker that answers: the PC speaker's evdev device
// (dev/input/by-path/*-event-spkr, EV_SND SND_TONE), a virtual console whose
// kernel takes the tone ioctl (dev/tty, dev/tty0, dev/console), the display's
// bell when a GUI application runs, else a silent sink. Never fails.
std::unique_ptr<IBeepSink> OpenBeepSink(const tBeepDevices& devices = {});

struct tBeepTiming {
    int hz = 2000;
    int toneMs = 400;
    int pauseMs = 600;
};

// The beep thread `TthdBeep`: while not asked to stop, a tone then a pause.
// Asked to stop, it ends after its current tone, cutting the pause short.
// The sink must outlive the thread; destruction stops and joins it.
class TthdBeep {
public:
    explicit TthdBeep(IBeepSink& sink, tBeepTiming timing = {});
    ~TthdBeep();
    TthdBeep(const TthdBeep&) = delete;
    TthdBeep& operator=(const TthdBeep&) = delete;

    // Asks the thread to end; returns at once.
    void RequestStop();
    // Waits for the thread to end (after RequestStop).
    void Join();

private:
    void Run();
    // Waits `ms` or until asked to stop (when `interruptible`); true when asked.
    bool Wait(int ms, bool interruptible);

    IBeepSink& m_sink;
    tBeepTiming m_timing;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace cx
