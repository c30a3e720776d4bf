#pragma once
// The picture upload: the names of the pictures saved but not yet sent, the
// upload thread that sends them by FTP or SCP, the automatic-upload tick and
// the manual upload, and the texts of the status bar's progress panel.
//
// What the monitor's life does (all on its main thread):
//   - after every light or banner save: PictureSaved(banner, path), with an
//     empty path when the save wrote nothing;
//   - tmrAutoConnect tick: switch the timer off, interval 60000 ms, SpeedFan
//     restart, then OnAutoConnectTick(settings, messages), then the timer on;
//   - mnuUpload: UploadByHand(settings, messages, saveNow), where saveNow
//     runs the light and banner timers' handlers (each if its timer is on);
//   - mnuAutoUpload and the tray double click: its own question, then
//     SetAutoConnect() with the new state;
//   - the close flag of the shutdown: RequestClose(); the shutdown: Stop();
//   - painting panel 0: Progress(), LoadedText().
// The host's calls arrive on the upload thread: the host hands the status
// text, the icon and the repaint to its main thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/publish/FtpClient.h"
#include "monitor/publish/ScpUpload.h"
#include "settings/Messages.h"
#include "settings/Settings.h"

namespace cx {

// The form and tray icon: "ZACTIVE" while uploading, "ZDEFAULT" with the
// automatic upload on, "ZINACTIVE" with it off.
enum class tUploadIcon { Active, Default, Inactive };

class IUploadHost {
public:
    virtual ~IUploadHost() = default;
    // The debug flag (the Debug setting or -debug): the protocol trace runs
    // only while it is on. Called on the upload thread.
    virtual bool DebugEnabled() const = 0;
    // One event-log line (the host's WriteEvent, which writes only in debug).
    virtual void WriteEvent(const std::string& line) = 0;
    // A status text for the first status-bar panel; the host adds "[time] ".
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void SetUploadIcon(tUploadIcon icon) = 0;
    // The transfer progressed: repaint the status bar (Progress() has the counts).
    virtual void RepaintProgress() = 0;
};

// The sizes of the progress text: up to 1024 "N B", then divided by 1024 as
// long as the value stays above 1024, at most four times: KB as a whole
// number, MB "0.#", GB and TB "0.##", with the unit texts of the messages.
std::string FormatUploadSize(uint64_t bytes, const tMessages& messages, char decimalSeparator);
// `Loaded` with the current size, the total size and the whole percentage
// (rounded); empty while total is 0.
std::string LoadedText(uint64_t current, uint64_t total, const tMessages& messages,
                       char decimalSeparator);

// The image directory of the uploads: LocalPath (relative to the settings
// directory when relative) when that directory exists, else the settings
// directory. Never the process's current directory, which the main thread
// changes while saving.
std::filesystem::path UploadImageDirectory(const std::string& localPath,
                                           const std::string& settingsDirectory);

// The pending names: the file last saved of each picture and not yet sent
// (relative to the image directory, or absolute), empty when there is
// nothing to send. Thread-safe: saves set them on the main thread while the
// upload thread clears them. Each save counts, so an upload clears only the
// name it sent, never a newer save that came in meanwhile.
class tPendingUploads {
public:
    struct tEntry {
        std::string name;
        uint64_t generation = 0;
    };
    void Set(bool banner, std::string name);
    tEntry Get(bool banner) const;
    // Clears the name when no save came after `generation`.
    void Clear(bool banner, uint64_t generation);
    bool Any() const;

private:
    mutable std::mutex m_lock;
    tEntry m_entries[2];
};

// The flags the upload shares with the main thread without waiting.
struct tUploadFlags {
    std::atomic<bool> running{false};    // set at creation, cleared as the thread's last act
    std::atomic<bool> connected{false};  // connected and logged in
    std::atomic<bool> transfer{false};   // between work begin and work end
    std::atomic<bool> closing{false};    // the monitor closes: abort the transfer
    std::atomic<bool> terminate{false};  // the thread is asked to end
    std::atomic<uint64_t> current{0}, total{0};  // progress of the transfer in bytes
};

// Where the upload finds what lies outside the settings.
struct tUploadPlaces {
    std::string settingsDirectory;  // with trailing '/'
    std::string programDirectory;   // where pscp is looked for first
};

// One run of the upload thread over a copy of the settings and messages.
class tUploadRun {
public:
    tUploadRun(tSettings settings, tMessages messages, tUploadPlaces places, IUploadHost& host,
               tPendingUploads& pending, tUploadFlags& flags, std::atomic<bool>& autoConnect);
    // The thread body: from the ZACTIVE icon to the running flag cleared.
    void Run();
    // Cuts the FTP connections, and ends a pscp wait, from another thread.
    void Abort();
    // The wait of pscp (tests shorten it).
    void SetScpTiming(tScpTiming timing) { m_scpTiming = timing; }

private:
    void RunBody();
    void UploadByScp(bool light, bool banner);
    void UploadByFtp(bool light, bool banner);
    bool FtpConnect();
    bool PutFile(const std::string& name, const std::string& remotePath);
    void FtpDisconnect();
    void Log(const std::string& line) { m_host.WriteEvent(line); }
    void Status(const std::string& text) { m_host.ShowStatus(text); }
    std::string Message(std::string_view key, const std::string& argument) const;
    std::string ErrorStatus(const std::string& message) const;
    void TraceByDebugFlag() { m_client.SetTraceActive(m_host.DebugEnabled()); }
    std::filesystem::path Resolve(const std::string& name) const;

    tSettings m_settings;
    tMessages m_messages;
    tUploadPlaces m_places;
    IUploadHost& m_host;
    tPendingUploads& m_pending;
    tUploadFlags& m_flags;
    std::atomic<bool>& m_autoConnect;
    std::filesystem::path m_imageDir;
    tPendingUploads::tEntry m_light, m_banner;
    tScpTiming m_scpTiming;
    tFtpClient m_client;
};

// The one upload thread of the monitor and the moments that start it.
class tUploadControl {
public:
    tUploadControl(IUploadHost& host, tUploadPlaces places);
    ~tUploadControl();
    tUploadControl(const tUploadControl&) = delete;
    tUploadControl& operator=(const tUploadControl&) = delete;

    // A save of the light or banner wrote `path` (empty: nothing written).
    void PictureSaved(bool banner, const std::string& path);
    // tmrAutoConnect, between the SpeedFan restart and switching the timer on:
    // disposes of a finished thread, then starts one for newly saved pictures
    // when AutoConnect is on, with its log lines.
    void OnAutoConnectTick(const tSettings& settings, const tMessages& messages);
    // mnuUpload: disposes of a finished thread; when one still runs logs so
    // and stops; else `saveNow` saves fresh pictures, and a thread starts when
    // anything is pending. False when nothing started.
    bool UploadByHand(const tSettings& settings, const tMessages& messages,
                      const std::function<void()>& saveNow);
    // The automatic upload was switched (the icon after an upload follows it).
    void SetAutoConnect(bool on) { m_autoConnect = on; }
    // True while the upload thread runs.
    bool Uploading() const { return m_thread.joinable() && m_flags.running; }
    // The close flag: a running transfer aborts at its next progress.
    void RequestClose() { m_flags.closing = true; }
    // Shutdown: asks the thread to end, cuts its connections or pscp, waits
    // for it and disposes of it.
    void Stop();

    struct tProgress {
        uint64_t current = 0, total = 0;
        bool transfer = false;
    };
    tProgress Progress() const { return {m_flags.current, m_flags.total, m_flags.transfer}; }
    const tPendingUploads& Pending() const { return m_pending; }
    void SetScpTiming(tScpTiming timing) { m_scpTiming = timing; }

private:
    void DisposeFinished();
    void Start(const tSettings& settings, const tMessages& messages);

    IUploadHost& m_host;
    tUploadPlaces m_places;
    tPendingUploads m_pending;
    tUploadFlags m_flags;
    std::atomic<bool> m_autoConnect{true};
    // The automatic tick found no host and said so; it stays quiet until one is set.
    bool m_noHostLogged = false;
    std::unique_ptr<tUploadRun> m_run;
    std::thread m_thread;
    tScpTiming m_scpTiming;
};

}  // namespace cx
