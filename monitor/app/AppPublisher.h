#pragma once
// The monitor's publisher: the upload control, the web server and the update
// check of the publishing layer, with their hosts. Their work runs on threads
// of their own; whatever they hand back (status texts, icons, progress,
// questions, chart orders) is queued to the main thread's event loop and
// given to the owner there.
#include <QObject>

#include <atomic>
#include <memory>
#include <string>

#include "monitor/app/Publisher.h"
#include "monitor/publish/HttpServer.h"
#include "monitor/publish/UpdateCheck.h"
#include "settings/EventLog.h"
#include "monitor/publish/Upload.h"

namespace cx {

// Where publishing finds what lies outside the settings, with trailing '/'.
struct tPublishPlaces {
    std::string programDirectory;
    std::string settingsDirectory;
    std::string systemRoot = "/";  // where /metrics reads /sys and /proc
};

class tAppPublisher final : public QObject,
                            public IPublisher,
                            private IUploadHost,
                            private IHttpHost,
                            private IUpdateHost {
    Q_OBJECT
public:
    tAppPublisher(IPublishOwner& owner, tPublishPlaces places);
    ~tAppPublisher() override;

    void Reconfigure(const tSettings& settings) override;
    void PictureSaved(bool banner, const std::string& path) override;
    void SampleTaken(const tReadingSet& rs, const tSettings& settings,
                     const std::vector<tAlarm>& alarms, std::optional<int> emergencyReady) override;
    void OnAutoConnectTick(const tSettings& settings, const tMessages& messages) override;
    void UploadByHand(const tSettings& settings, const tMessages& messages,
                      const std::function<void()>& saveNow) override;
    void SetAutoConnect(bool on) override;
    bool Uploading() const override;
    void CheckForUpdate(bool forced, const tSettings& settings, const tMessages& messages,
                        const std::string& speedFanDirectory) override;
    void RequestClose() override;
    void StopUploads() override;
    void StopUpdateCheck() override;
    void StopServer() override;

    // The web server, for tests.
    const tHttpServer& Server() const { return *m_server; }

private:
    // IUploadHost, called on the upload thread.
    bool DebugEnabled() const override;
    void WriteEvent(const std::string& line) override;
    void ShowStatus(const std::string& text) override;
    void ReportError(const std::string& text) override;
    void SetUploadIcon(tUploadIcon icon) override;
    void RepaintProgress() override;
    void StoreCertFingerprint(const std::string& fingerprint) override;
    // IHttpHost, called on the server's threads.
    void LogEvent(std::string_view line) override;
    void ReportProblem(std::string_view text) override;
    void OrderChart(tStatsItem view, int width, tChartDone done) override;
    // IUpdateHost, called on the update check's thread.
    void AskYesNo(const std::string& text, const std::string& caption,
                  std::function<void(bool)> answer) override;
    void OpenAddress(const std::string& address) override;
    void StoreUpdateCheck(int32_t updateCheck) override;
    void StopAutomaticChecks() override;

    // Runs `work` on the main thread, after the current event.
    template <typename Work>
    void OnMainThread(Work work);

    IPublishOwner& m_owner;
    // The debug flag as of the last call from the main thread: the threads
    // read this copy, never the settings an options change rewrites, and
    // write through a log of their own that is always on.
    std::atomic<bool> m_debug{false};
    tEventLog m_threadLog;
    std::atomic<bool> m_repaintQueued{false};
    std::unique_ptr<tUploadControl> m_uploads;
    std::unique_ptr<tHttpServer> m_server;
    std::unique_ptr<tUpdateCheck> m_update;
};

}  // namespace cx
