#pragma once
// What the monitor's life asks of publishing (the picture uploads, the
// built-in web server and the update check) and what publishing asks of the
// life. The life calls the publisher at the moments its timers and menus
// give, always on its main thread; the publisher calls its owner back on the
// main thread too, whatever thread its work runs on. Without a publisher the
// life uses tNoPublisher, which does nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitor/core/Guard.h"
#include "monitor/core/StatsView.h"

namespace cx {

struct tSettings;
struct tReadingSet;
class tMessages;
class tEventLog;

class IPublisher {
public:
    virtual ~IPublisher() = default;

    // Start-up and every options change: the web server is started,
    // restarted or stopped to match; the upload follows AutoConnect.
    virtual void Reconfigure(const tSettings& settings) = 0;
    // A light or banner save wrote `path`; empty when it wrote nothing.
    virtual void PictureSaved(bool banner, const std::string& path) = 0;
    // A reading pass ended: the sample the web server hands out.
    // `alarms`: the guard's alarms in force after the pass;
    // `emergencyReady`: whether the emergency power action may be carried
    // out (1 or 0), nothing while not known.
    virtual void SampleTaken(const tReadingSet& rs, const tSettings& settings,
                             const std::vector<tAlarm>& alarms,
                             std::optional<int> emergencyReady) = 0;
    // tmrAutoConnect, between the SpeedFan restart and the timer going on.
    virtual void OnAutoConnectTick(const tSettings& settings, const tMessages& messages) = 0;
    // mnuUpload: `saveNow` saves fresh pictures before the upload starts.
    virtual void UploadByHand(const tSettings& settings, const tMessages& messages,
                              const std::function<void()>& saveNow) = 0;
    // The automatic upload was switched on or off.
    virtual void SetAutoConnect(bool on) = 0;
    // True while an upload thread runs.
    virtual bool Uploading() const = 0;
    // tmrUpdate (`forced` false) and mnuCheckForUpdate (true).
    virtual void CheckForUpdate(bool forced, const tSettings& settings, const tMessages& messages,
                                const std::string& speedFanDirectory) = 0;
    // The close flag: a running transfer aborts at its next progress.
    virtual void RequestClose() = 0;
    // Shutdown, each at its step: the upload thread (its transfer cut), then
    // the update check; the web server last.
    virtual void StopUploads() = 0;
    virtual void StopUpdateCheck() = 0;
    virtual void StopServer() = 0;
};

class tNoPublisher final : public IPublisher {
public:
    void Reconfigure(const tSettings&) override {}
    void PictureSaved(bool, const std::string&) override {}
    void SampleTaken(const tReadingSet&, const tSettings&, const std::vector<tAlarm>&,
                     std::optional<int>) override {}
    void OnAutoConnectTick(const tSettings&, const tMessages&) override {}
    void UploadByHand(const tSettings&, const tMessages&, const std::function<void()>&) override {}
    void SetAutoConnect(bool) override {}
    bool Uploading() const override { return false; }
    void CheckForUpdate(bool, const tSettings&, const tMessages&, const std::string&) override {}
    void RequestClose() override {}
    void StopUploads() override {}
    void StopUpdateCheck() override {}
    void StopServer() override {}
};

// What publishing asks of the life; every call comes on the main thread.
class IPublishOwner {
public:
    virtual ~IPublishOwner() = default;
    virtual const tEventLog& PublishEvents() const = 0;
    virtual bool PublishDebug() const = 0;
    // A status text; the life adds "[time] ".
    virtual void ShowPublishStatus(const std::string& text) = 0;
    // An upload failed with this text (its status was shown already).
    virtual void ReportPublishError(const std::string& text) { (void)text; }
    // The upload started (true) or ended (false): the form and tray icon.
    virtual void UploadRunning(bool running) = 0;
    // The running transfer's bytes; `total` 0 when none runs.
    virtual void UploadProgress(uint64_t current, uint64_t total) = 0;
    // The statistics chart of `view`, `width` pixels wide (0: the settings'
    // width), as PNG bytes; nothing when it cannot be drawn.
    virtual std::optional<std::string> ChartPng(tStatsItem view, int width) = 0;
    // A Yes/No question; headless it is logged and answered No.
    virtual bool AskPublishQuestion(const std::string& text, const std::string& caption) = 0;
    virtual void OpenAddress(const std::string& address) = 0;
    // The update check was conclusive: [Misc] UpdateCheck, saved.
    virtual void StoreUpdateCheck(int32_t updateCheck) = 0;
    // An update was accepted: tmrUpdate off, CheckForUpdate false, saved.
    virtual void StopAutomaticChecks() = 0;
    // The first TLS login to the FTP server: [FTP] CertFingerprint, saved.
    virtual void StoreFtpCertFingerprint(const std::string& fingerprint) = 0;
};

}  // namespace cx
