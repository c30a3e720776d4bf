// Speakers for the alert's beeps and the thread that sounds them.
#include "alert/Beep.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/FileDescriptor.h"

namespace cx {

namespace {

// The PC speaker's timer runs at this rate; a tone is given as its period.
constexpr int kSpeakerClockHz = 1193180;

// The PC speaker as an input device: tones are EV_SND SND_TONE events whose
// value is the frequency, 0 ending the tone.
class tEvdevBeep final : public IBeepSink {
public:
    tEvdevBeep(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    void Start(int hz, int) override { Send(hz); }
    void Stop() override { Send(0); }
    std::string Describe() const override { return "evdev " + m_path.string(); }

private:
    void Send(int hz) {
        input_event events[2] = {};
        events[0].type = EV_SND;
        events[0].code = SND_TONE;
        events[0].value = hz;
        events[1].type = EV_SYN;
        events[1].code = SYN_REPORT;
        // A failed write is a beep not heard, nothing more.
        [[maybe_unused]] ssize_t written = ::write(m_fd.Get(), events, sizeof events);
    }

    tFd m_fd;
    std::filesystem::path m_path;
};

// A virtual console's speaker: KDMKTONE sounds a tone the kernel ends
// itself, KIOCSOUND 0 silences it early.
class tConsoleBeep final : public IBeepSink {
public:
    tConsoleBeep(int fd, std::filesystem::path path) : m_fd(fd), m_path(std::move(path)) {}
    void Start(int hz, int ms) override {
        if (hz <= 0) return;
        const unsigned long period = static_cast<unsigned long>(kSpeakerClockHz / hz) & 0xFFFF;
        const unsigned long duration = static_cast<unsigned long>(std::clamp(ms, 0, 0xFFFF));
        ::ioctl(m_fd.Get(), KDMKTONE, (duration << 16) | period);
    }
    void Stop() override { ::ioctl(m_fd.Get(), KIOCSOUND, 0); }
    std::string Describe() const override { return "console " + m_path.string(); }

private:
    tFd m_fd;
    std::filesystem::path m_path;
};

// The display's bell, rung on the GUI thread (the only one that may talk to
// the display). It has no pitch or length of its own.
class tBellBeep final : public IBeepSink {
public:
    void Start(int, int) override {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
        }
    }
    void Stop() override {}
    std::string Describe() const override { return "bell"; }
};

class tSilentBeep final : public IBeepSink {
public:
    void Start(int, int) override {}
    void Stop() override {}
    std::string Describe() const override { return "silent"; }
};

std::unique_ptr<IBeepSink> OpenEvdevSpeaker(const std::filesystem::path& root) {
    std::error_code ec;
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry :
         std::filesystem::directory_iterator(root / "dev/input/by-path", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= 10 && name.ends_with("-event-spkr")) candidates.push_back(entry.path());
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& path : candidates) {
        // Write access is all a tone needs; without it the next way is tried.
        tFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() >= 0) return std::make_unique<tEvdevBeep>(fd.Release(), path);
    }
    return nullptr;
}

std::unique_ptr<IBeepSink> OpenConsoleSpeaker(const std::filesystem::path& root) {
    for (const char* name : {"dev/tty", "dev/tty0", "dev/console"}) {
        const std::filesystem::path path = root / name;
        tFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (fd.Get() < 0) continue;
        // Silencing is the harmless question whether the kernel takes the tone
        // ioctl here: a terminal that is no virtual console refuses it.
        if (::ioctl(fd.Get(), KIOCSOUND, 0) == 0) {
            return std::make_unique<tConsoleBeep>(fd.Release(), path);
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<IBeepSink> OpenBeepSink(const tBeepDevices& devices) {
    if (auto sink = OpenEvdevSpeaker(devices.root)) return sink;
    if (auto sink = OpenConsoleSpeaker(devices.root)) return sink;
    if (devices.displayBell && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return std::make_unique<tBellBeep>();
    }
    return std::make_unique<tSilentBeep>();
}

TthdBeep::TthdBeep(IBeepSink& sink, tBeepTiming timing)
    : m_sink(sink), m_timing(timing), m_thread([this] { Run(); }) {}

TthdBeep::~TthdBeep() {
    RequestStop();
    Join();
}

void TthdBeep::RequestStop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void TthdBeep::Join() {
    if (m_thread.joinable()) m_thread.join();
}

bool TthdBeep::Wait(int ms, bool interruptible) {
    std::unique_lock lock(m_mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!interruptible) {
        // The tone is heard whole; only the end of the wait counts.
        while (m_wake.wait_until(lock, until) != std::cv_status::timeout) {
        }
        return m_stop;
    }
    return m_wake.wait_until(lock, until, [this] { return m_stop; });
}

void TthdBeep::Run() {
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
        }
        m_sink.Start(m_timing.hz, m_timing.toneMs);
        Wait(m_timing.toneMs, false);
        m_sink.Stop();
        if (Wait(m_timing.pauseMs, true)) return;
    }
}

}  // namespace cx
