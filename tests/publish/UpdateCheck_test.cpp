/*
 * Tests the update check. tUpdateCheck fetches a version file from tVersionSite, a loopback HTTP
 * server, judges it against the build's own version and date, and reports through tRecordingHost
 * (statuses, yes/no questions, opened addresses, stored check time) and through the event log,
 * whose lines are compared without time stamps. The suite shares one site; each test resets its
 * routes and records. Most tests build their own host, log and check for each table row, so rows
 * never see each other's records. tFixedClock supplies the local time that is stored and the
 * monotonic time that spaces out retries.
 */
#include "monitor/publish/UpdateCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/SystemInfo.h"
#include "publish/VersionFilePe.h"
#include "settings/Base64.h"
#include "settings/Passwords.h"
#include "support/TempDir.h"

namespace cx {
namespace {

// A small web site on loopback standing in for the product's download
// script (and, asked with absolute addresses, for an HTTP proxy in front of
// it). It answers one request per connection from a table of routes and
// records every request it saw.
class tVersionSite {
public:
    struct tRoute {
        int status = 200;
        std::string body;
        bool withLength = true;  // else the body ends where the connection does
        std::string location;    // a redirect's target
    };
    struct tRequest {
        std::string target;
        std::map<std::string, std::string> headers;  // names in lower case
    };

    // Binding to port 0 lets the kernel choose a free loopback port, and getsockname reads it
    // back. Any failure aborts the whole test program, because no test could run without the site.
    tVersionSite() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // shutdown makes the blocked accept4 fail, so Serve returns and join can finish; the socket is
    // closed only after that.
    ~tVersionSite() {
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }

    int Port() const { return m_port; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

    void Reset() {
        const std::lock_guard lock(m_mutex);
        m_routes.clear();
        m_requests.clear();
    }
    void Route(const std::string& path, tRoute route) {
        const std::lock_guard lock(m_mutex);
        m_routes[path] = std::move(route);
    }
    // Returns a copy taken under the lock, so the test can read it while the server thread records
    // more.
    std::vector<tRequest> Requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> Targets() {
        std::vector<std::string> targets;
        for (const tRequest& request : Requests()) targets.push_back(request.target);
        return targets;
    }

private:
    // Connections are handled one at a time: each is answered and then closed.
    void Serve() {
        for (;;) {
            const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;  // the listener was shut down
            Answer(connection);
            close(connection);
        }
    }

    // Reads until the blank line that ends the head, or until 64 KiB; a request body is never
    // read. The target is the text between the first two spaces of the request line. Header
    // parsing stops at the first line without a colon, normally the empty one.
    void Answer(int connection) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            head.append(buffer, static_cast<size_t>(got));
        }
        tRequest request;
        const size_t firstBlank = head.find(' ');
        const size_t secondBlank = head.find(' ', firstBlank + 1);
        request.target = head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        // Starts just past the request line.
        for (size_t at = head.find("\r\n") + 2; at < head.size();) {
            const size_t end = head.find("\r\n", at);
            const std::string line = head.substr(at, end - at);
            at = end + 2;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) break;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        // A proxy is asked with the whole address; the route is its path.
        std::string path = request.target;
        if (path.starts_with("http://")) path = path.substr(path.find('/', 7));
        tRoute route{404, "<html><body>Not found</body></html>", true, {}};
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            // The request is recorded before the route lookup, so requests that get the 404 page
            // are counted too.
            if (auto found = m_routes.find(path); found != m_routes.end()) route = found->second;
        }
        std::string answer = "HTTP/1.1 " + std::to_string(route.status) + " Answer\r\n";
        if (!route.location.empty()) answer += "Location: " + route.location + "\r\n";
        // Without Content-Length the client can only tell the end of the body by the close that
        // "Connection: close" announces.
        if (route.withLength) answer += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
        answer += "Connection: close\r\nContent-Type: text/plain\r\n\r\n" + route.body;
        // The client may refuse the answer half way; whatever is left is dropped.
        for (size_t sent = 0; sent < answer.size();) {
            const ssize_t put = send(connection, answer.data() + sent, answer.size() - sent,
                                     MSG_NOSIGNAL);
            // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
            // SIGPIPE.
            if (put <= 0) return;
            sent += static_cast<size_t>(put);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, tRoute> m_routes;
    std::vector<tRequest> m_requests;
};

// Records what the check asks of the monitor; answers every question with
// `answer`, at once, or holds it when `holdQuestions` is set until the test
// answers.
class tRecordingHost : public IUpdateHost {
public:
    bool answer = false;
    bool holdQuestions = false;

    void ShowStatus(const std::string& text) override {
        const std::lock_guard lock(m_mutex);
        statuses.push_back(text);
    }
    // Records the question under the lock. When questions are held, the reply is parked, a waiting
    // HeldQuestion is woken, and the call returns unanswered. Otherwise the reply runs outside the
    // lock, so it can call the host's other methods, which take the same mutex, without deadlock.
    void AskYesNo(const std::string& text, const std::string& caption,
                  std::function<void(bool)> reply) override {
        {
            const std::lock_guard lock(m_mutex);
            questions.push_back(text);
            captions.push_back(caption);
            if (holdQuestions) {
                m_held = std::move(reply);
                m_asked.notify_all();
                return;
            }
        }
        reply(answer);
    }
    void OpenAddress(const std::string& address) override {
        const std::lock_guard lock(m_mutex);
        opened.push_back(address);
    }
    void StoreUpdateCheck(int32_t value) override {
        const std::lock_guard lock(m_mutex);
        stored.push_back(value);
    }
    void StopAutomaticChecks() override {
        const std::lock_guard lock(m_mutex);
        ++automaticChecksStopped;
    }

    // Waits until a held question is asked and hands out its reply.
    std::function<void(bool)> HeldQuestion() {
        // The predicate makes a question held before this call return at once. exchange empties
        // the slot, so the next call waits for a new question.
        std::unique_lock lock(m_mutex);
        m_asked.wait(lock, [&] { return static_cast<bool>(m_held); });
        return std::exchange(m_held, nullptr);
    }

    // Tests read these directly only after the check has finished.
    std::vector<std::string> statuses, questions, captions, opened;
    std::vector<int32_t> stored;
    int automaticChecksStopped = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_asked;
    std::function<void(bool)> m_held;
};

class tFixedClock : public IClock {
public:
    TDateTime now = 45000.3;  // 2023-03-15 07:12 local
    TDateTime LocalNow() const override { return now; }
    tTimeZoneRules ZoneRules() const override { return {}; }
    tZoneState ZoneState() const override { return tZoneState::Unknown; }
    // Tests move this forward by hand to reach the ends of retry waits.
    uint64_t MonotonicMilliseconds() const override { return monotonic; }
    uint64_t monotonic = 0;
};

// The event-log lines of a file without their time stamps.
std::vector<std::string> LoggedLines(const std::filesystem::path& file) {
    // Each line is cut after the first "] ", which ends the time stamp; a trailing \r from CRLF
    // line ends is dropped first.
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(line.find("] ") + 2));
    }
    return lines;
}

constexpr const char* kVersionPath = "/download.php?f=calorix.txt";
constexpr const char* kSpeedFanPath = "/download.php?f=speedfan.txt";
// Version, release date and download address, then the release-note lines, all with CRLF line
// ends.
const std::string kNewVersion =
    "3.40\r\n2049-03-01\r\nhttps://calorix.example.org/files/setup.exe\r\nFaster charts\r\n"
    "Fewer bugs\r\n";
// The build's own version and release date: nothing newer.
const std::string kSameDate = std::string(ProductVersion()) + "\r\n" +
                              std::string(ProductReleaseDate()) +
                              "\r\nhttps://calorix.example.org/files/setup.exe\r\n";

class UpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_site = new tVersionSite; }
    static void TearDownTestSuite() {
        delete s_site;
        s_site = nullptr;
    }

    // UpdateCheck -1, as in the never_checked row, means no check time has been stored yet.
    void SetUp() override {
        s_site->Reset();
        settings.UpdateURL = s_site->Base();
        settings.ReadSpeedFan = false;  // the SpeedFan tests turn it on
        settings.UpdateCheck = -1;
        ASSERT_TRUE(messages.Load(std::filesystem::path(CALORIX_SOURCE_DIR) / "lang/English.lng"));
    }

    void Serve(const std::string& body) { s_site->Route(kVersionPath, {200, body, true, {}}); }

    // One check from request to end.
    void Check(bool forced, const std::string& speedFanDirectory = {}) {
        // Wait returns after the check's thread has ended, so everything it reports is in place
        // for the assertions.
        check.Request(forced, settings, messages, speedFanDirectory);
        check.Wait();
    }

    std::vector<std::string> Events() const { return LoggedLines(dir / "CXEvents.txt"); }
    bool Logged(const std::string& text) const {
        const auto lines = Events();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // Every check that starts a thread logs these three lines first.
    static std::vector<std::string> Begun(std::vector<std::string> more) {
        std::vector<std::string> lines = {"Checking for new version", "Creating autoupdate thread",
                                          "Querying website"};
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    }

    static tVersionSite* s_site;
    test::tTempDir dir;
    bool debug = true;
    tFixedClock clock;
    tEventLog events{dir / "CXEvents.txt", debug, clock};
    tSettings settings;
    tMessages messages;
    tRecordingHost host;
    // Declared after host, events and clock, so it is built after them and destroyed before them.
    tUpdateCheck check{host, events, FetchText, clock};
};

tVersionSite* UpdateCheck::s_site = nullptr;

// Each row gives the site's answer, the statuses and questions that follow the first status, the
// event lines after the opening three, and whether the check is conclusive. The question shows the
// version, a blank line, the notes, a blank line and the prompt.
TEST_F(UpdateCheck, AnswersOfTheWebSite) {
    const std::string question =
        "Calorix 3.40 is available.\r\n\r\nFaster charts\r\nFewer bugs\r\n\r\n"
        "Download and install it now?";
    // largestFile is exactly kMaxVersionFileSize bytes: kSameDate padded with 'n'. The oversize
    // rows exceed that size by kSameDate's length, once with a Content-Length and once ending only
    // at the close, and both are refused with the same reason.
    std::string largestFile = kSameDate;
    largestFile += std::string(kMaxVersionFileSize - largestFile.size(), 'n');
    const struct {
        const char* name;
        tVersionSite::tRoute route;
        std::vector<std::string> statuses;  // after "Checking for a new version..."
        std::vector<std::string> questions;
        std::vector<std::string> events;  // after the three opening lines
        bool conclusive;
    } rows[] = {
        {"new_version",
         {200, kNewVersion, true, {}},
         {},
         {question},
         {"New version detected"},
         true},
        {"three_lines_no_notes",
         {200, "3.40\n2049-03-01\nhttps://x.example/setup.exe", true, {}},
         {},
         {"Calorix 3.40 is available.\r\n\r\n\r\nDownload and install it now?"},
         {"New version detected"},
         true},
        {"same_date",
         {200, kSameDate, true, {}},
         {"Calorix is up to date"},
         {},
         {"No new version detected"},
         true},
        {"error_page",
         {200, "Error\n\nThe file is not there", true, {}},
         {},
         {},
         {"ERROR while connecting to download site! (\"Error  The file is not there\")"},
         false},
        // An HTML page's second line is no date: the check is not complete.
        {"html_page",
         {200, "<html>\n<head><title>Maintenance</title></head>\n<body>Back soon</body>", true, {}},
         {},
         {},
         {"ERROR while connecting to download site! (\"<html> <head><title>Maintenance</title>"
          "</head> <body>Back soon</body>\")"},
         false},
        {"two_lines", {200, "3.40\n2049-03-01\n", true, {}}, {}, {}, {}, false},
        {"http_error",
         {404, "3.40\n2049-03-01\nhttps://x.example/setup.exe\n", true, {}},
         {"Connection failed (\"HTTP error 404\")"},
         {},
         {"HTTP error 404"},
         false},
        {"oversize_announced",
         {200, kSameDate + std::string(kMaxVersionFileSize, 'x'), true, {}},
         {"Connection failed (\"the answer is larger than 65536 bytes\")"},
         {},
         {"the answer is larger than 65536 bytes"},
         false},
        {"oversize_unannounced",
         {200, kSameDate + std::string(kMaxVersionFileSize, 'x'), false, {}},
         {"Connection failed (\"the answer is larger than 65536 bytes\")"},
         {},
         {"the answer is larger than 65536 bytes"},
         false},
        {"largest_accepted",
         {200, largestFile, false, {}},
         {"Calorix is up to date"},
         {},
         {"No new version detected"},
         true},
        {"redirected",
         {302, "", true, "/download.php?f=moved.txt"},
         {"Calorix is up to date"},
         {},
         {"No new version detected"},
         true},
    };
    // Every row gets a fresh host, log and check. The reset clears the moved.txt route as well, so
    // it is added again for the redirect row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tRecordingHost rowHost;
        const test::tTempDir rowDir;
        tEventLog rowEvents(rowDir / "CXEvents.txt", debug, clock);
        tUpdateCheck rowCheck(rowHost, rowEvents, FetchText, clock);
        s_site->Reset();
        s_site->Route(kVersionPath, row.route);
        s_site->Route("/download.php?f=moved.txt", {200, kSameDate, true, {}});
        rowCheck.Request(false, settings, messages, {});
        rowCheck.Wait();

        std::vector<std::string> statuses = {"Checking for a new version..."};
        statuses.insert(statuses.end(), row.statuses.begin(), row.statuses.end());
        EXPECT_EQ(rowHost.statuses, statuses);
        EXPECT_EQ(rowHost.questions, row.questions);
        for (const std::string& caption : rowHost.captions) EXPECT_EQ(caption, "Calorix");
        const std::vector<std::string> logged = LoggedLines(rowDir / "CXEvents.txt");
        std::vector<std::string> expected = Begun(row.events);
        // An inconclusive check also logs its retry wait; after a first failure the wait is 60
        // minutes.
        if (!row.conclusive) {
            expected.push_back("No answer from the website; the next automatic check in 60 minutes");
        }
        EXPECT_EQ(logged, expected);
        EXPECT_EQ(rowCheck.Succeeded(), row.conclusive);
        // Only a conclusive check is stored, so a later tick tries again.
        EXPECT_EQ(rowHost.stored,
                  row.conclusive ? std::vector<int32_t>{UpdatePeriods(clock.now)}
                                 : std::vector<int32_t>{});
        EXPECT_TRUE(rowHost.opened.empty());
        EXPECT_EQ(rowHost.automaticChecksStopped, 0);
    }
}

// The host answers Yes to every question. The download address opens first, then the site's
// features page; a download address that is no web address is logged with daiw and skipped, while
// the features page still opens. Automatic checks are stopped once, and the check time is stored.
TEST_F(UpdateCheck, YesOpensTheDownloadInTheBrowserAndEndsAutomaticChecks) {
    const std::string hostile = "3.40\n2049-03-01\nfile:///home/user/.bashrc\nNotes\n";
    const struct {
        const char* name;
        std::string body;
        std::vector<std::string> opened;
        std::vector<std::string> events;
    } rows[] = {
        {"web_address",
         kNewVersion,
         {"https://calorix.example.org/files/setup.exe", s_site->Base() + "features/"},
         {"New version detected", "Downloading new version"}},
        // A download address that is no web address is never opened.
        {"local_file_address",
         hostile,
         {s_site->Base() + "features/"},
         {"New version detected", "daiw not a web address: \"file:///home/user/.bashrc\"",
          "Downloading new version"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tRecordingHost rowHost;
        rowHost.answer = true;
        const test::tTempDir rowDir;
        tEventLog rowEvents(rowDir / "CXEvents.txt", debug, clock);
        tUpdateCheck rowCheck(rowHost, rowEvents, FetchText, clock);
        Serve(row.body);
        rowCheck.Request(true, settings, messages, {});
        rowCheck.Wait();
        EXPECT_EQ(rowHost.opened, row.opened);
        EXPECT_EQ(rowHost.automaticChecksStopped, 1);
        EXPECT_EQ(rowHost.stored, std::vector<int32_t>{UpdatePeriods(clock.now)});
        const std::vector<std::string> logged = LoggedLines(rowDir / "CXEvents.txt");
        EXPECT_EQ(logged, Begun(row.events));
    }
}

// By the row names, eight periods make a day: a last check at now - 8 is exactly a day ago and not
// yet due, while now - 9 is due. A forced check always asks the site. With automatic checks off,
// an unforced request still logs and starts a thread, but the site is never asked. A stored time
// in the future is never due.
TEST_F(UpdateCheck, WhenAChecksRuns) {
    const int32_t now = UpdatePeriods(clock.now);
    const struct {
        const char* name;
        bool forced;
        bool checkForUpdate;
        int32_t updateCheck;
        bool requested;  // the request logs and creates a thread
        bool asked;      // the thread asks the web site
    } rows[] = {
        {"forced_with_automatic_checks_off", true, false, -1, true, true},
        {"forced_an_hour_after_the_last", true, true, now, true, true},
        {"automatic_checks_off", false, false, -1, true, false},
        {"exactly_a_day_after_the_last", false, true, now - 8, false, false},
        {"more_than_a_day_after_the_last", false, true, now - 9, true, true},
        {"never_checked", false, true, -1, true, true},
        {"last_check_in_the_future", false, true, now + 100, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tRecordingHost rowHost;
        const test::tTempDir rowDir;
        tEventLog rowEvents(rowDir / "CXEvents.txt", debug, clock);
        tUpdateCheck rowCheck(rowHost, rowEvents, FetchText, clock);
        s_site->Reset();
        Serve(kSameDate);
        settings.CheckForUpdate = row.checkForUpdate;
        settings.UpdateCheck = row.updateCheck;
        rowCheck.Request(row.forced, settings, messages, {});
        rowCheck.Wait();
        EXPECT_EQ(s_site->Targets().size(), row.asked ? 1u : 0u);
        // A check that asks the site shows two statuses: the opening one and its result.
        EXPECT_EQ(rowHost.statuses.size(), row.asked ? 2u : 0u);
        const std::vector<std::string> logged = LoggedLines(rowDir / "CXEvents.txt");
        // requested is judged from the log's first line alone.
        EXPECT_EQ(!logged.empty() && logged[0] == "Checking for new version", row.requested);
    }
}

// Each failure doubles the wait, up to a day: 60, 120, 240, 480, 960, then 1440 minutes. For the
// 60-minute wait, checks at 5, 10 ... 55 minutes (11 of them) stay local, and one more step of 5
// reaches 60, where the next check asks the site again.
TEST_F(UpdateCheck, FailedChecksWaitLongerEachTimeUpToADay) {
    s_site->Route(kVersionPath, {500, "busy", true, {}});
    settings.CheckForUpdate = true;
    constexpr uint64_t kMinute = 60 * 1000;
    size_t asked = 0;
    // The monitor's timer asks every five minutes; only the waits' ends reach the site.
    for (const uint64_t wait : {60, 120, 240, 480, 960, 1440, 1440}) {
        Check(false);
        ASSERT_EQ(s_site->Targets().size(), ++asked) << wait;
        for (uint64_t minutes = 5; minutes < wait; minutes += 5) {
            clock.monotonic += 5 * kMinute;
            Check(false);
        }
        EXPECT_EQ(s_site->Targets().size(), asked) << wait;
        EXPECT_TRUE(Logged("No answer from the website; the next automatic check in " +
                           std::to_string(wait) + " minutes"));
        clock.monotonic += 5 * kMinute;
    }
    // A check by hand is never held back; a conclusive one ends the waiting.
    Serve(kSameDate);
    Check(true);
    EXPECT_EQ(s_site->Targets().size(), ++asked);
    s_site->Route(kVersionPath, {500, "busy", true, {}});
    Check(false);
    EXPECT_EQ(s_site->Targets().size(), ++asked);
    clock.monotonic += 60 * kMinute - 1;
    Check(false);
    EXPECT_EQ(s_site->Targets().size(), asked);
    clock.monotonic += 1;
    Check(false);
    EXPECT_EQ(s_site->Targets().size(), ++asked);
}

// While the first check's thread waits on a held question, a second request logs "Could not create
// autoupdate thread" and never reaches the site.
TEST_F(UpdateCheck, OneCheckAtATimeAndStopEndsAnOpenQuestion) {
    host.holdQuestions = true;
    Serve(kNewVersion);
    check.Request(true, settings, messages, {});
    std::function<void(bool)> reply = host.HeldQuestion();
    EXPECT_TRUE(check.Running());
    check.Request(true, settings, messages, {});
    EXPECT_EQ(Events(), (std::vector<std::string>{"Checking for new version",
                                                  "Creating autoupdate thread", "Querying website",
                                                  "New version detected", "Checking for new version",
                                                  "Could not create autoupdate thread"}));
    // The shutdown does not wait for the user: the open question counts as
    // No, and nothing is opened or stored afterwards.
    check.Stop();
    EXPECT_FALSE(check.Running());
    reply(true);  // a late answer finds nobody waiting and changes nothing
    EXPECT_TRUE(host.opened.empty());
    EXPECT_TRUE(host.stored.empty());
    EXPECT_EQ(host.automaticChecksStopped, 0);
    EXPECT_EQ(s_site->Targets().size(), 1u);

    // A finished check's thread is disposed of by the next request.
    host.holdQuestions = false;
    Serve(kSameDate);
    Check(true);
    EXPECT_TRUE(Logged("No new version detected"));
    EXPECT_EQ(host.stored, std::vector<int32_t>{UpdatePeriods(clock.now)});
}

// The user agent is "Calorix/<version>." followed by the host name, encoded with kUserAgentKey;
// the expected-not-equal check shows that this key differs from the one EncodePassword uses.
TEST_F(UpdateCheck, UserAgentAndProxy) {
    Serve(kSameDate);
    Check(true);
    auto requests = s_site->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string agent = requests[0].headers["user-agent"];
    const std::string start = "Calorix/" + std::string(ProductVersion()) + ".";
    ASSERT_TRUE(agent.starts_with(start)) << agent;
    const std::string scrambled = agent.substr(start.size());
    EXPECT_EQ(DecodePassword(scrambled, kUserAgentKey, events), HostName());
    EXPECT_NE(scrambled, EncodePassword(HostName(), events)) << "a key of its own";
    EXPECT_EQ(requests[0].headers["accept"], "text/html, */*");
    EXPECT_EQ(requests[0].target, kVersionPath);

    // Through the proxy: the site's host is never looked up here, the proxy
    // gets the whole address and, with basic authentication, the credentials
    // with the first request.
    s_site->Reset();
    Serve(kSameDate);
    // .invalid is a reserved top-level domain that never resolves, so this check only works if the
    // request goes to the proxy. Beta switches the file to calorixbeta.txt.
    settings.UpdateURL = "http://calorix.invalid";
    settings.Beta = true;
    s_site->Route("/download.php?f=calorixbeta.txt", {200, kSameDate, true, {}});
    settings.HTTPProxyHost = "127.0.0.1";
    settings.HTTPProxyPort = s_site->Port();
    settings.HTTPProxyUser = "proxyuser";
    settings.HTTPProxyPass = "s3cret:pass";
    settings.HTTPProxyAuth = true;
    Check(true);
    requests = s_site->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://calorix.invalid/download.php?f=calorixbeta.txt");
    // The colon inside the password is kept as is after the user's colon. A single recorded
    // request proves the credentials went with the first request.
    EXPECT_EQ(requests[0].headers["proxy-authorization"],
              "Basic " + EncodeBase64("proxyuser:s3cret:pass"));
    EXPECT_EQ(host.statuses.back(), "Calorix is up to date");
}

TEST_F(UpdateCheck, SpeedFanCheck) {
    const std::string installer = s_site->Base() + "download.php?f=installspeedfan.exe";
    const struct {
        const char* name;
        std::optional<std::string> offered;  // SpeedFan's version file, if served
        bool installed;
        bool asService;
        std::vector<std::string> events;  // between the opening lines and the product's
        std::vector<std::string> opened;
    } rows[] = {
        {"newer_offered",
         "002.004.001.006\r\n",
         true,
         false,
         {"File version check: <dir>speedfan.exe 002.004.001.005",
          "New SpeedFan version 002.004.001.006 detected", "Downloading new SpeedFan version"},
         {installer}},
        {"same_version",
         "002.004.001.005",
         true,
         false,
         {"File version check: <dir>speedfan.exe 002.004.001.005",
          "No new SpeedFan version detected"},
         {}},
        {"empty_version_file", "", true, false, {}, {}},
        {"version_file_missing", std::nullopt, true, false, {"HTTP error 404"}, {}},
        {"not_installed", "002.004.001.006", false, false, {}, {}},
        {"running_as_service", "002.004.001.006", true, true, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tRecordingHost rowHost;
        rowHost.answer = true;
        const test::tTempDir rowDir;
        tEventLog rowEvents(rowDir / "CXEvents.txt", debug, clock);
        tUpdateCheck rowCheck(rowHost, rowEvents, FetchText, clock);
        const test::tTempDir speedFan;
        if (row.installed) speedFan.Write("speedfan.exe", test::BuildPeImage(false, {{2, 4, 1, 5}}));
        s_site->Reset();
        Serve(kSameDate);
        if (row.offered) s_site->Route(kSpeedFanPath, {200, *row.offered, true, {}});
        settings.ReadSpeedFan = true;
        settings.RunningAsService = row.asService;
        rowCheck.Request(true, settings, messages, speedFan.Dir());
        rowCheck.Wait();

        std::vector<std::string> expected;
        for (std::string line : row.events) {
            // <dir> stands for the SpeedFan folder, which is known only once that temporary folder
            // exists.
            if (const size_t at = line.find("<dir>"); at != std::string::npos) {
                line.replace(at, 5, speedFan.Dir());
            }
            expected.push_back(line);
        }
        expected.push_back("No new version detected");
        const std::vector<std::string> logged = LoggedLines(rowDir / "CXEvents.txt");
        EXPECT_EQ(logged, Begun(expected));
        EXPECT_EQ(rowHost.opened, row.opened);
        EXPECT_EQ(rowHost.questions.size(), row.opened.size());
        if (!rowHost.questions.empty()) {
            EXPECT_EQ(rowHost.questions[0], messages["UpdateAvailableSpeedFan"]);
        }
        const bool asksSpeedFan = row.installed && !row.asService;
        // The product's version file is always requested; the SpeedFan file is requested only when
        // asksSpeedFan is true.
        EXPECT_EQ(s_site->Targets().size(), asksSpeedFan ? 2u : 1u);
        // The product check still runs and ends conclusively.
        EXPECT_EQ(rowHost.stored, std::vector<int32_t>{UpdatePeriods(clock.now)});
        EXPECT_EQ(rowHost.automaticChecksStopped, 0);
    }
}

}  // namespace
}  // namespace cx
