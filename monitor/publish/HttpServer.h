#pragma once
// The built-in web server: the light and banner pictures, an index.html of
// the image directory, the folder www/ of the program directory with
// listings, a generated start page, and for fleets and headless users the
// current sample as Prometheus metrics (/metrics) and as JSON
// (/api/sample.json) and the statistics chart on request
// (/chart.png?view=live|24h|7d&width=N). GET and HEAD only. HTTPS only when
// "Calorix.pem" (certificate and key) lies in the program directory.
//
// What the monitor does with it, all on its main thread:
//   - Reconfigure(settings) at start-up and after every options change: the
//     server stops, and starts again on HTTPServerPort when HTTPServerActive
//     is set, on HTTPServerAddress (empty: every address, IPv6 and IPv4).
//     HTTPDoorway switches the doorway (/metrics, /api/sample.json,
//     /chart.png) on and off (404 while off); HTTPDoorwayAllow limits it to
//     addresses and networks (403 for others; a list that cannot be read
//     closes the doorway to all, 403). A failure is logged "io1 " + the
//     reason and reported to the host; the server stays stopped.
//   - PictureSaved(banner, path) after each successful save of the light
//     (banner = false) or the banner (true): the file is read once and served
//     from memory from then on.
//   - SampleTaken(rs, settings) after each reading pass (also the first one
//     at start-up): the new sample for /metrics and the JSON view; charts
//     drawn before are stale from then on. Ignored while the server is
//     stopped; a restart keeps the last sample taken while it ran.
//   - Stop() (or the destructor) at shutdown.
// The host (IHttpHost) draws charts and takes event-log lines for it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "monitor/core/StatsView.h"
#include "monitor/publish/ServedData.h"
#include "platform/Locale.h"
#include "readings/ReadingSet.h"
#include "settings/Settings.h"

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace cx {

// What the server needs from the monitor.
class IHttpHost {
public:
    virtual ~IHttpHost() = default;
    // One event-log line ("io1 ...", "hscg1 ..."). Called on the main thread
    // and on the server's threads, several at once (tEventLog::WriteEvent
    // writes each line with one append and may be called so).
    virtual void LogEvent(std::string_view line) = 0;
    // A mistake in the server's settings that leaves it, or its doorway, shut:
    // a listener that cannot be opened, a certificate that cannot be used, an
    // allow-list entry that cannot be read. Said whatever the debug flag, at
    // start and at each Reconfigure that meets it (the monitor writes it to
    // stderr and the system log). Called on the main thread.
    virtual void ReportProblem(std::string_view text) = 0;
    // The answer to a chart order: the PNG bytes, or nothing when the chart
    // cannot be drawn. May be called from any thread, at most once counts;
    // dropping it uncalled answers nothing.
    using tChartDone = std::function<void(std::optional<std::string> png)>;
    // Orders the statistics chart of `view` (Live, Stats24 or Stats7), drawn
    // from the histories as they are now, `width` pixels wide (0: the width
    // of the settings, else 480..3072). Called on a server thread, once per
    // view and width between two SampleTaken calls. The host draws on its
    // main thread (e.g. by posting a task there) and calls `done` with the
    // picture. The server thread waits for the answer, but never past Stop()
    // nor longer than kHttpChartWaitSeconds, so a main thread that is busy
    // stopping the server does not deadlock with it.
    virtual void OrderChart(tStatsItem view, int width, tChartDone done) = 0;
};

// The two folders of the program and its settings, each with a trailing '/'.
struct tHttpPlaces {
    std::string programDirectory;   // holds www/ and Calorix.pem
    std::string settingsDirectory;  // the image directory when LocalPath does not exist
    // Where /metrics reads the machine's /sys and /proc: "/" but in tests.
    std::string systemRoot = "/";
};

// A connection that sends nothing for this long is closed.
inline constexpr unsigned kHttpConnectionTimeoutSeconds = 10;
// Connections from one address at a time. A slow client (slowloris, slow
// read) fills only its own share; a limit for all together would let one
// attacker shut everyone out, so that one is far higher. Both are the most
// the server takes; a lower open-file limit lowers them (see below).
inline constexpr unsigned kHttpConnectionsPerAddress = 384;
inline constexpr unsigned kHttpConnectionLimit = 16384;
// The file descriptors the server leaves to the rest of the monitor: its
// histories, event log, sockets of the message bus and the uploads, the
// picture being saved, fontconfig's files while the fonts load, the reading
// pass's files, and the server's own listening and polling descriptors.
inline constexpr unsigned kHttpReservedFiles = 96;

// The connections the server takes under an open-file limit: what the
// reserve leaves, halved because a connection sending a file from www/ holds
// that file open beside its socket; one address takes an eighth of it, so a
// few addresses never shut out the rest.
struct tHttpConnectionLimits {
    unsigned total = kHttpConnectionLimit;
    unsigned perAddress = kHttpConnectionsPerAddress;
};
tHttpConnectionLimits HttpConnectionLimits(uint64_t openFileLimit);
// The memory of one connection for its request and the answer's header.
// Requests here are a line and a few headers; half the library's default
// keeps the resident memory of hundreds of connections low and flat.
inline constexpr size_t kHttpConnectionMemory = 16 * 1024;
// The longest a request waits for the host to draw a chart.
inline constexpr int kHttpChartWaitSeconds = 30;
// A chart answered past the drawing budget (the nearest width drawn, or 503)
// is held back this long first, so a client asking without pause gets one
// such answer a second on each connection and costs the monitor next to
// nothing, however fast it asks.
inline constexpr int kHttpChartPaceMilliseconds = 1000;

class tHttpServer {
public:
    tHttpServer(tHttpPlaces places, IHttpHost& host, tLocaleFormats locale = SystemLocaleFormats());
    ~tHttpServer();
    tHttpServer(const tHttpServer&) = delete;
    tHttpServer& operator=(const tHttpServer&) = delete;

    void Reconfigure(const tSettings& settings);
    void PictureSaved(bool banner, const std::string& path);
    void SampleTaken(const tReadingSet& rs, const tSettings& settings,
                     const std::vector<tAlarm>& alarms = {},
                     std::optional<int> emergencyReady = std::nullopt);
    void Stop();

    bool Running() const { return m_daemon != nullptr; }
    // The port listened on while running (the one the system chose for port
    // 0), else 0.
    int Port() const { return m_port; }
    bool Secure() const { return m_secure; }

    struct tConfig;
    struct tPicture;
    struct tAnswer;
    struct tChartOrder;

private:
    static int Dispatch(void* self, MHD_Connection* connection, const char* url, const char* method,
                        const char* version, const char* uploadData, size_t* uploadSize,
                        void** requestContext);
    // `heldBack`: the request was held back once already (see kHttpChartPaceMilliseconds).
    tAnswer Handle(MHD_Connection* connection, std::string_view url, bool head, bool heldBack);
    tAnswer ServeFile(MHD_Connection* connection, const tConfig& config, int fd, bool head);
    tAnswer ServeWeb(MHD_Connection* connection, const tConfig& config, const std::string& path,
                     bool head);
    tAnswer ServeChart(MHD_Connection* connection, bool heldBack);
    // Holding answers back: the connection is suspended until its time has
    // come; a thread of the server's resumes it, and the handler answers.
    bool HoldConnection(MHD_Connection* connection);
    void StartResumer();
    void StopResumer();
    void ResumeHeldConnections();
    std::string Listing(const tConfig& config, const std::string& path,
                        const std::string& realFolder);
    std::shared_ptr<const tPicture> LoadPicture(const std::string& path,
                                                const std::string& folderReal, bool log);
    std::optional<std::string> DrawChart(tStatsItem view, int width);
    // The doorway settings into `config`; a bad allow list is reported and closes the doorway.
    void ConfigureDoorway(const tSettings& settings, tConfig& config);
    // Logs a settings mistake as "io1 " + `text` and hands it to the host.
    void ReportProblem(const std::string& text);
    // True when the connection's client may use the doorway.
    static bool DoorwayAllows(MHD_Connection* connection, const tConfig& config);

    tHttpPlaces m_places;
    IHttpHost& m_host;
    tLocaleFormats m_locale;

    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
    bool m_secure = false;
    std::string m_pem;  // certificate and key, alive while the daemon runs

    // Swapped by the main thread, copied by the server's threads.
    mutable std::mutex m_mutex;
    std::shared_ptr<const tConfig> m_config;
    std::shared_ptr<const tPicture> m_light, m_banner;
    std::shared_ptr<const tServedSample> m_sample;
    tChartCache m_charts;
    // What /metrics reads at the scrape, on the server's threads.
    std::unique_ptr<tLiveMetrics> m_live;
    // Chart orders the host has not answered; answered with nothing at Stop.
    bool m_stopping = false;
    std::vector<std::weak_ptr<tChartOrder>> m_orders;

    // Connections held back and when each is due; the thread resuming them.
    std::mutex m_heldMutex;
    std::condition_variable m_heldWake;
    std::vector<std::pair<std::chrono::steady_clock::time_point, MHD_Connection*>> m_held;
    bool m_resumerStop = false;
    bool m_resumerRunning = false;
    std::thread m_resumer;
};

}  // namespace cx
