/*
 * Connects the publishing layer to the monitor's owner. The constructor builds the upload control,
 * the HTTP server and the update check, and hands each this object through its own host interface.
 * Calls from the owner on the main thread are forwarded straight through, and several of them
 * refresh m_debug. Callbacks arrive on the layer's worker threads, and those that touch the owner
 * are posted back to the main thread through OnMainThread. Log lines are written directly through
 * m_threadLog, which needs no hop.
 */
#include "monitor/app/AppPublisher.h"

#include <QMetaObject>

#include "monitor/app/MonitorInstance.h"
#include "monitor/publish/FetchHelper.h"
#include "settings/EventLog.h"

namespace cx {

namespace {

// The flag of the threads' own log: whether to write is decided before.
const bool kLogAlways = true;

}  // namespace

// The members are built in header order, so m_debug and m_threadLog are ready before any worker
// object that may call back into them.
tAppPublisher::tAppPublisher(IPublishOwner& owner, tPublishPlaces places)
    : m_owner(owner),
      m_debug(owner.PublishDebug()),
      m_threadLog(owner.PublishEvents().File(), kLogAlways),
      m_uploads(std::make_unique<tUploadControl>(
          static_cast<IUploadHost&>(*this),
          tUploadPlaces{places.settingsDirectory, places.programDirectory})),
      m_server(std::make_unique<tHttpServer>(
          tHttpPlaces{places.programDirectory, places.settingsDirectory, places.systemRoot},
          static_cast<IHttpHost&>(*this))),
      m_update(std::make_unique<tUpdateCheck>(
          static_cast<IUpdateHost&>(*this), owner.PublishEvents(),
          [helper = places.programDirectory + kFetchHelperName](const tFetchRequest& request) {
              // `helper` is the program directory (ending in '/') joined to the helper's name;
              // every update-check fetch goes through that executable.
              return FetchTextThroughHelper(request, helper);
          })) {}

// The stops run before the unique_ptr members are destroyed, and none of their threads can then
// call back into a host method.
tAppPublisher::~tAppPublisher() {
    // The threads end before the objects they call back into.
    StopUploads();
    StopUpdateCheck();
    StopServer();
}

// invokeMethod with a functor and Qt::QueuedConnection posts `work` to the event loop of this
// object's thread, so it runs after the current event and never inside the caller's stack.
template <typename Work>
void tAppPublisher::OnMainThread(Work work) {
    // Queued to this object: should it be gone before the event is handled,
    // Qt drops the event with it.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void tAppPublisher::Reconfigure(const tSettings& settings) {
    // m_debug is only refreshed on main-thread calls like this one, so a changed debug setting
    // takes effect from here on.
    m_debug = m_owner.PublishDebug();
    m_uploads->SetAutoConnect(settings.AutoConnect);
    m_server->Reconfigure(settings);
}

void tAppPublisher::PictureSaved(bool banner, const std::string& path) {
    m_uploads->PictureSaved(banner, path);
    // An empty path still reaches the upload control, but it is not passed to the server.
    if (!path.empty()) m_server->PictureSaved(banner, path);
}

void tAppPublisher::SampleTaken(const tReadingSet& rs, const tSettings& settings,
                                const std::vector<tAlarm>& alarms,
                                std::optional<int> emergencyReady) {
    // The copy for /metrics costs a pass nothing while nobody can ask for it.
    if (m_server->Running()) m_server->SampleTaken(rs, settings, alarms, emergencyReady);
}

void tAppPublisher::OnAutoConnectTick(const tSettings& settings, const tMessages& messages) {
    m_debug = m_owner.PublishDebug();
    m_uploads->OnAutoConnectTick(settings, messages);
}

void tAppPublisher::UploadByHand(const tSettings& settings, const tMessages& messages,
                                 const std::function<void()>& saveNow) {
    m_debug = m_owner.PublishDebug();
    // `saveNow` is passed by reference and only lives for this call.
    m_uploads->UploadByHand(settings, messages, saveNow);
}

void tAppPublisher::SetAutoConnect(bool on) {
    m_uploads->SetAutoConnect(on);
}

bool tAppPublisher::Uploading() const {
    return m_uploads->Uploading();
}

void tAppPublisher::CheckForUpdate(bool forced, const tSettings& settings, const tMessages& messages,
                                   const std::string& speedFanDirectory) {
    m_update->Request(forced, settings, messages, speedFanDirectory);
}

void tAppPublisher::RequestClose() {
    m_uploads->RequestClose();
}

void tAppPublisher::StopUploads() {
    m_uploads->Stop();
}

void tAppPublisher::StopUpdateCheck() {
    m_update->Stop();
}

void tAppPublisher::StopServer() {
    m_server->Stop();
}

// ------------------------------------------------------------ upload host

bool tAppPublisher::DebugEnabled() const {
    return m_debug;
}

void tAppPublisher::WriteEvent(const std::string& line) {
    // The event log writes each line with one append: safe from any thread.
    if (m_debug) m_threadLog.WriteEvent(line);
}

void tAppPublisher::ShowStatus(const std::string& text) {
    // `text` is captured by value because the caller's string may be gone by the time the main
    // thread runs the lambda.
    OnMainThread([this, text] { m_owner.ShowPublishStatus(text); });
}

void tAppPublisher::ReportError(const std::string& text) {
    OnMainThread([this, text] { m_owner.ReportPublishError(text); });
}

void tAppPublisher::SetUploadIcon(tUploadIcon icon) {
    // Only Active shows as running; every other icon reads as not running.
    OnMainThread([this, icon] { m_owner.UploadRunning(icon == tUploadIcon::Active); });
}

void tAppPublisher::RepaintProgress() {
    // A transfer reports every block; one repaint waiting is enough.
    if (m_repaintQueued.exchange(true)) return;
    OnMainThread([this] {
        m_repaintQueued = false;
        const tUploadControl::tProgress progress = m_uploads->Progress();
        if (progress.transfer) {
            m_owner.UploadProgress(progress.current, progress.total);
        } else {
            // With no transfer under way the owner gets 0 of 0, which clears the progress display.
            m_owner.UploadProgress(0, 0);
        }
    });
}

void tAppPublisher::StoreCertFingerprint(const std::string& fingerprint) {
    OnMainThread([this, fingerprint] { m_owner.StoreFtpCertFingerprint(fingerprint); });
}

// ------------------------------------------------------------ server host

void tAppPublisher::LogEvent(std::string_view line) {
    // Same debug gate as WriteEvent, for the server's string_view lines.
    if (m_debug) m_threadLog.WriteEvent(line);
}

void tAppPublisher::ReportProblem(std::string_view text) {
    // Converted to an owning string before it is passed on, since the view's text belongs to the
    // server thread.
    ReportStartError(std::string(text));
}

void tAppPublisher::OrderChart(tStatsItem view, int width, tChartDone done) {
    // The chart is drawn on the main thread. If ChartPng throws, the error is logged and `done`
    // still runs with an empty optional, so the server always gets an answer for its order.
    OnMainThread([this, view, width, done = std::move(done)] {
        std::optional<std::string> png;
        try {
            png = m_owner.ChartPng(view, width);
        } catch (const std::exception& e) {
            m_owner.PublishEvents().WriteEvent(std::string("hscg4 ") + e.what());
        }
        done(std::move(png));
    });
}

}  // namespace cx

namespace cx {

// ------------------------------------------------------------ update host

void tAppPublisher::AskYesNo(const std::string& text, const std::string& caption,
                             std::function<void(bool)> answer) {
    OnMainThread([this, text, caption, answer = std::move(answer)] {
        // The owner's yes or no is handed to `answer` on the main thread, not on the update
        // check's thread.
        answer(m_owner.AskPublishQuestion(text, caption));
    });
}

void tAppPublisher::OpenAddress(const std::string& address) {
    OnMainThread([this, address] { m_owner.OpenAddress(address); });
}

void tAppPublisher::StoreUpdateCheck(int32_t updateCheck) {
    OnMainThread([this, updateCheck] { m_owner.StoreUpdateCheck(updateCheck); });
}

void tAppPublisher::StopAutomaticChecks() {
    OnMainThread([this] { m_owner.StopAutomaticChecks(); });
}

}  // namespace cx
