// The web server against real clients on loopback: curl (plain and HTTPS),
// raw requests for the bytes curl would tidy up, headless Chromium, promtool
// and a Prometheus server, and slowhttptest's slow clients. One plain and one
// HTTPS server serve the whole program; tests change files under them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpTestPeers.h"
#include "monitor/core/StatsView.h"
#include "monitor/publish/HttpPages.h"
#include "monitor/publish/HttpServer.h"
#include "monitor/render/Banner.h"
#include "monitor/render/Chart.h"
#include "monitor/render/ImageFiles.h"
#include "monitor/render/Light.h"
#include "platform/AtomicFile.h"
#include "readings/ReadingsReport.h"
#include "readings/TimeFunctions.h"
#include "support/TempDir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::Quoted;
using test::RunCommand;
using test::tRun;

constexpr const char* kSecret = "SECRET-";  // in every file that must never be served

// Three hours of readings every 20 seconds ending 2026-12-10 12:00 UTC, and
// the sample of the last pass.
struct tMachine {
    tSettings settings;
    tReadingSet rs;
    tHistories histories;
    tMessages messages;
    tLocaleFormats locale;
    tTimeZoneRules zone;
    bool debug = false;
    tEventLog events{"/dev/null", debug};

    tMachine() {
        settings.nameT[0] = "CPU";
        settings.nameT[1] = "Board \"B\"";
        tSample sample{};
        tSample2 sample2{};
        for (int i = 540; i >= 0; --i) {
            sample.time = 46366.5 - i * 20 / 86400.0;
            sample2.time = sample.time;
            for (auto& t : sample.T) t = kNoValue16;
            for (auto& v : sample.V) v = kNoValue16;
            for (auto& f : sample.F) f = kNoValue16;
            for (auto& c : sample.CPU) c = kNoValue16;
            sample.T[0] = int16_t(4200 + 300 * std::sin(i / 60.0));
            sample.T[1] = int16_t(3500 + 150 * std::cos(i / 45.0));
            sample.F[0] = 1800;
            sample.CPU[0] = 2550;
            sample.NetIn[0] = 1000 + i;
            sample.NetOut[0] = 500;
            sample.Clock = 2400000;
            sample.MemUsed = 4000000;
            sample.MemFree = 4000000;
            tHistoryInput input{sample, sample2, sample.time, false, events, locale};
            AddToStats(histories.log8h, input, false, kLog8h.gapLimit, kLog8h.step, kLog8h.span);
        }
        rs.sample = sample;
        rs.sample.T[0] = 4250;
        rs.sample2 = sample2;
        rs.processorCount = 2;
        rs.uptime = 3600;
    }

    std::string Picture(bool banner) {
        tPictureContext context{rs,     settings, histories.log8h, messages, locale,
                                zone,   events,   "/nonexistent/", PlatformSystemFacts(), nullptr};
        tCanvas image(0, 0, nullptr);
        if (banner) {
            DrawBanner(image, context);
        } else {
            DrawLight(image, context);
        }
        return EncodePng(image);
    }

    std::string Chart(tStatsItem item, int width) {
        tSettings drawn = settings;
        if (width != 0) drawn.StatsWidth = int16_t(width);
        tStatsView view;
        ChooseView(view, item);
        const tChartSelection selection =
            SelectChart(view, rs.sample.time, rs.sample.time, drawn.SpanStats, zone);
        tChartContext context{rs, drawn, messages, locale, zone, events, PlatformSystemFacts(),
                              {}, &histories.log8h};
        tCanvas chart(0, 0, nullptr);
        DrawStats(chart, LogOf(histories, selection.log), selection.endTime, selection.spanHours,
                  context);
        return EncodePng(chart);
    }
};

class tFakeHost final : public IHttpHost {
public:
    explicit tFakeHost(tMachine& machine) : m_machine(machine) {}

    void LogEvent(std::string_view line) override {
        const std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
    }
    void ReportProblem(std::string_view text) override {
        const std::lock_guard lock(m_mutex);
        m_problems.emplace_back(text);
    }
    void OrderChart(tStatsItem view, int width, tChartDone done) override {
        ++draws;
        // The monitor draws on its main thread; a second thread stands in for it.
        std::thread([this, view, width, done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::lock_guard lock(m_drawing);
            done(m_machine.Chart(view, width));
        }).detach();
    }
    std::vector<std::string> Lines() {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> Problems() {
        const std::lock_guard lock(m_mutex);
        return m_problems;
    }

    std::atomic<int> draws{0};

private:
    tMachine& m_machine;
    std::mutex m_mutex, m_drawing;
    std::vector<std::string> m_lines, m_problems;
};

// Writes a self-signed certificate and its key into one PEM file.
bool MakePem(const fs::path& dir) {
    fs::create_directories(dir);
    const std::string key = (dir / "key.pem").string();
    const std::string cert = (dir / "cert.pem").string();
    const tRun run = RunCommand(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
        Quoted(key) + " -out " + Quoted(cert) + " 2>&1 && cat " + Quoted(cert) + " " +
        Quoted(key) + " > " + Quoted((dir / "Calorix.pem").string()));
    return run.exitCode == 0;
}

class HttpServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Slow clients hold many sockets; the per-address limit is what keeps
        // them from the others, not the descriptor limit.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &files);

        s = new tShared;
        const test::tTempDir& root = s->root;
        root.Write("outside/secret.txt", std::string(kSecret) + "outside\n");
        root.Write("settings/CXClient.ini", std::string("[Misc]\nx=") + kSecret + "client\n");
        root.Write("settings/CXServer.ini", std::string("[FTP]\nPass=") + kSecret + "server\n");
        root.Write("settings/CXDisplay.ini", std::string("[x]\ny=") + kSecret + "display\n");
        root.Write("program/www/a.txt", "0123456789");
        root.Write("program/www/secret.txt", "www secret.txt");
        root.Write("program/www/sub/b.txt", std::string(1536, 'b'));
        root.Write("program/www/sub/<we&rd> #1.txt", "x");
        root.Write("program/www/sub/deeper/c.txt", "c");
        root.Write("program/www/CXClient.ini", std::string(kSecret) + "copy of the settings\n");
        root.Write("program/www/CXServer.ini.", std::string(kSecret) + "a trailing dot\n");
        fs::create_symlink("../../outside/secret.txt", root / "program/www/out.txt");
        fs::create_symlink("../../outside", root / "program/www/outdir");
        fs::create_symlink("a.txt", root / "program/www/in.txt");
        fs::create_hard_link(root / "settings/CXServer.ini", root / "program/www/notes.txt");
        fs::create_symlink("../../settings/CXClient.ini", root / "program/www/settings.txt");
        fs::create_directories(root / "images");
        root.Write("images/cxlight.png", s->machine.Picture(false));
        root.Write("images/cxwide.png", s->machine.Picture(true));
        s->settings.LocalPath = (root / "images").string() + "/";
        s->settings.HTTPServerActive = true;
        s->settings.HTTPServerPort = 0;

        s->plain = std::make_unique<tHttpServer>(
            tHttpPlaces{(root / "program").string() + "/", (root / "settings").string() + "/"},
            s->host, tLocaleFormats{});
        s->plain->Reconfigure(s->settings);

        ASSERT_TRUE(MakePem(root / "tls")) << "openssl could not make a certificate";
        root.Write("tls/www/a.txt", "over TLS");
        s->secure = std::make_unique<tHttpServer>(
            tHttpPlaces{(root / "tls").string() + "/", (root / "settings").string() + "/"},
            s->host, tLocaleFormats{});
        s->secure->Reconfigure(s->settings);
    }
    static void TearDownTestSuite() {
        delete s;
        s = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s->plain->Running());
        ASSERT_TRUE(s->secure->Running());
        if (!test::HaveProgram("curl")) GTEST_SKIP() << "curl is not installed";
    }

    static std::string Url(const std::string& path, bool secure = false) {
        return std::string(secure ? "https" : "http") + "://127.0.0.1:" +
               std::to_string((secure ? s->secure : s->plain)->Port()) + path;
    }

    // curl's answer: the status, the header block and the body.
    static test::tReply Curl(const std::string& arguments) {
        static std::atomic<int> counter{0};
        const std::string stem = (s->root / ("curl" + std::to_string(++counter))).string();
        const tRun run = RunCommand("curl -s -k --path-as-is -o " + Quoted(stem + ".body") +
                                    " -D " + Quoted(stem + ".head") + " -w '%{http_code}' " +
                                    arguments);
        test::tReply reply;
        reply.status = std::atoi(run.output.c_str());
        reply.head = s->root.Read(fs::path(stem + ".head").filename().string());
        reply.body = s->root.Read(fs::path(stem + ".body").filename().string());
        return reply;
    }

    struct tShared {
        test::tTempDir root;
        tMachine machine;
        tFakeHost host{machine};
        tSettings settings;
        std::unique_ptr<tHttpServer> plain, secure;
    };
    static tShared* s;
};
HttpServerTest::tShared* HttpServerTest::s = nullptr;

std::string ExpectedStartPage(bool light, bool banner) {
    std::string page =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Calorix</title></head>"
        "<body>\r\n";
    if (light) page += "<img align=\"right\" src=\"cxlight.png\" alt=\"\" />\r\n";
    if (banner) page += "<img src=\"cxwide.png\" alt=\"\" />\r\n";
    page += "<hr /><address>" + std::string(ProductLine()) +
            " <a href=\"https://calorix.example.org/\">"
            "https://calorix.example.org/</a></address>\r\n"
            "<script type=\"text/javascript\" language=\"javascript\"><!--\r\n"
            "setTimeout('window.location.reload()', 300000);\r\n"
            "//--></script>\r\n"
            "</body></html>\r\n";
    return page;
}

TEST_F(HttpServerTest, StartPageIndexFilesAndHead) {
    const std::string www = (s->root / "program/www/index.html").string();
    const std::string images = (s->root / "images/index.html").string();
    struct tCase {
        bool inWww, inImages;
        std::string expected;  // empty: the generated start page
    };
    const tCase cases[] = {
        {false, false, ""},
        {false, true, ""},  // the image directory's index.html does not replace the start page
        {true, false, "www index"},
        {true, true, "image index"},
    };
    for (const tCase& c : cases) {
        fs::remove(www);
        fs::remove(images);
        if (c.inWww) s->root.Write("program/www/index.html", "www index");
        if (c.inImages) s->root.Write("images/index.html", "image index");
        for (const std::string path : {"/", "/index.html", "/INDEX.HTML", "/./"}) {
            const test::tReply reply = Curl(Quoted(Url(path)));
            EXPECT_EQ(reply.status, 200) << path;
            EXPECT_EQ(reply.body, c.expected.empty() ? ExpectedStartPage(true, true) : c.expected)
                << path << " www " << c.inWww << " images " << c.inImages;
        }
    }
    fs::remove(www);
    fs::remove(images);
    // HEAD: the length of the file, no body.
    const test::tReply head = test::RawRequest(
        s->plain->Port(), "HEAD /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(test::HeaderValue(head.head, "Content-Length"), "10");
    EXPECT_EQ(test::HeaderValue(head.head, "Content-Type"), "text/plain");
    EXPECT_TRUE(head.body.empty());
}

TEST_F(HttpServerTest, PicturesComeFromMemoryAfterEachSave) {
    const fs::path light = s->root / "images/cxlight.png";
    const std::string before = s->root.Read("images/cxlight.png");
    test::tReply reply = Curl(Quoted(Url("/cxlight.png")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, before);
    EXPECT_EQ(test::HeaderValue(reply.head, "Content-Type"), "image/png");

    // A save hands the new file over once; the file may then go away.
    const fs::path saved = s->root / "saved.png";
    s->root.Write("saved.png", "new picture bytes");
    s->plain->PictureSaved(false, saved.string());
    fs::remove(saved);
    fs::rename(light, s->root / "moved.png");
    reply = Curl(Quoted(Url("/cxlight.png")));
    EXPECT_EQ(reply.body, "new picture bytes");
    reply = Curl("-r 4-10 " + Quoted(Url("/cxlight.png")));
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.body, "picture");
    // A banner that cannot be read leaves the one served before, and says why.
    s->plain->PictureSaved(true, (s->root / "missing.png").string());
    EXPECT_EQ(Curl(Quoted(Url("/cxwide.png"))).body, s->root.Read("images/cxwide.png"));
    const std::vector<std::string> lines = s->host.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("hscg3 ") && line.find("missing.png") != std::string::npos;
    }));
    // The names compare with the settings exactly: a capital letter is another file.
    EXPECT_EQ(Curl(Quoted(Url("/sub/cxlight.png"))).status, 404);
    s->plain->PictureSaved(false, (s->root / "moved.png").string());
    fs::rename(s->root / "moved.png", light);
}

TEST_F(HttpServerTest, RangesGiveTheWholeFileOrOneSatisfiablePart) {
    struct tCase {
        std::string range;  // the Range header, "" for none
        int status;
        std::string body, contentRange;
    };
    std::string many = "bytes=0-0";
    for (int i = 0; i < 200; ++i) many += ",0-9";
    const tCase cases[] = {
        {"", 200, "0123456789", ""},
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=5-", 206, "56789", "bytes 5-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=2-100", 206, "23456789", "bytes 2-9/10"},
        {"bytes=0-9", 206, "0123456789", "bytes 0-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=4-2", 416, "", "bytes */10"},
        {"bytes=-0", 416, "", "bytes */10"},
        {"bytes=0-1,3-4", 200, "0123456789", ""},
        {many, 200, "0123456789", ""},
        {"items=0-1", 200, "0123456789", ""},
        {"bytes=x-y", 200, "0123456789", ""},
    };
    for (const tCase& c : cases) {
        const std::string header = c.range.empty() ? "" : "-H " + Quoted("Range: " + c.range) + " ";
        const test::tReply reply = Curl(header + Quoted(Url("/a.txt")));
        EXPECT_EQ(reply.status, c.status) << c.range;
        if (c.status != 416) {
            EXPECT_EQ(reply.body, c.body) << c.range;
        }
        EXPECT_EQ(test::HeaderValue(reply.head, "Content-Range"), c.contentRange) << c.range;
    }
    // HEAD answers for the whole file whatever the range.
    const test::tReply head = test::RawRequest(
        s->plain->Port(),
        "HEAD /a.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=2-4\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(test::HeaderValue(head.head, "Content-Length"), "10");
}

TEST_F(HttpServerTest, ListingsErrorsAndMethods) {
    for (const std::string path : {"/sub", "/sub/", "/SUB/"}) {
        const test::tReply reply = Curl(Quoted(Url(path)));
        EXPECT_EQ(reply.status, 200) << path;
        const std::string& page = reply.body;
        EXPECT_TRUE(page.starts_with("<!DOCTYPE html PUBLIC")) << page;
        EXPECT_NE(page.find("<table border=\"0\" width=\"100%\">\r\n<tr><td width=\"70%\"><b>Filename"
                            "</b></td><td align=\"right\" width=\"10%\"><b>Size</b></td><td "
                            "align=\"right\" width=\"20%\"><b>Time</b></td></tr>\r\n"),
                  std::string::npos);
        EXPECT_NE(page.find("<tr><td><a href=\"/sub/b.txt\">b.txt</a></td><td align=\"right\">"
                            "2k</td><td align=\"right\">"),
                  std::string::npos)
            << page;
        // A folder has no size; a name cannot add markup.
        EXPECT_NE(page.find("<a href=\"/sub/deeper\">deeper</a></td><td align=\"right\"></td>"),
                  std::string::npos);
        EXPECT_NE(page.find("<a href=\"/sub/%3Cwe%26rd%3E%20%231.txt\">&lt;we&amp;rd&gt; #1.txt"
                            "</a>"),
                  std::string::npos);
        EXPECT_TRUE(page.ends_with("</table><hr /><address>" + std::string(ProductLine()) +
                                   " <a "
                                   "href=\"https://calorix.example.org/\">https://"
                                   "calorix.example.org/</a></address>\r\n" +
                                   ReloadScript() + "</body></html>\r\n"));
    }
    const test::tReply missing = Curl(Quoted(Url("/no-such-file")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "<html><head><title>Error</title></head><body><h1>Not Found</h1>\r\n" +
                                ReloadScript() + "</body></html>\r\n");
    const test::tReply post = Curl("-X POST -d x=1 " + Quoted(Url("/a.txt")));
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(test::HeaderValue(post.head, "Allow"), "GET, HEAD");
}

// Requests whose framing two readers could take differently are answered
// 400 and the connection is closed, as RFC 9112 asks; their unambiguous
// neighbours are answered as usual.
TEST_F(HttpServerTest, AmbiguousRequestFramingIsRefused) {
    struct tCase {
        std::string name, request;
        int status;
    };
    const std::string get = "GET /a.txt HTTP/1.1\r\n";
    const tCase cases[] = {
        {"no Host in HTTP/1.1", get + "Connection: close\r\n\r\n", 400},
        {"two Hosts", get + "Host: a\r\nHost: b\r\nConnection: close\r\n\r\n", 400},
        {"two different lengths",
         get + "Host: x\r\nContent-Length: 3\r\nContent-Length: 5\r\nConnection: close\r\n\r\nabcde",
         400},
        {"a list of different lengths",
         get + "Host: x\r\nContent-Length: 3, 5\r\nConnection: close\r\n\r\nabcde", 400},
        {"a length that is no number",
         get + "Host: x\r\nContent-Length: 3x\r\nConnection: close\r\n\r\nabc", 400},
        {"the same length twice",
         get + "Host: x\r\nContent-Length: 3\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc",
         200},
        {"one length", get + "Host: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc", 200},
        {"HTTP/1.0 without Host", "GET /a.txt HTTP/1.0\r\n\r\n", 200},
    };
    for (const tCase& c : cases) {
        const test::tReply reply = test::RawRequest(s->plain->Port(), c.request);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.head;
        if (c.status == 200) {
            EXPECT_EQ(reply.body, "0123456789") << c.name;
        }
    }
}

// Every request that might leave www/ or the image directory, sent byte for
// byte. The behaviour's ".." removal maps some onto files inside www/, which
// is fine; none may answer with anything outside.
TEST_F(HttpServerTest, NoRequestLeavesTheServedFolders) {
    struct tCase {
        std::string path;
        int status;
    };
    const tCase cases[] = {
        {"/../outside/secret.txt", 404},
        {"/../secret.txt", 200},  // looked up as /secret.txt
        {"/%2e%2e/%2e%2e/outside/secret.txt", 404},
        {"/%2E%2E%2Fsecret.txt", 200},
        {"/%252e%252e/%252e%252e/outside/secret.txt", 404},
        {"/....//....//outside/secret.txt", 404},
        {"/.%2e/.%2e/settings/CXClient.ini", 404},
        {"/a.txt%00.png", 404},
        {"/a.txt%00", 404},
        {"/..\\..\\outside\\secret.txt", 404},
        {"/%5c..%5c..%5coutside%5csecret.txt", 404},
        {"/out.txt", 404},
        {"/outdir/secret.txt", 404},
        {"/outdir", 404},
        {"/in.txt", 200},  // a link that stays inside www/
        {"/settings.txt", 404},
        {"/notes.txt", 404},  // another name for CXServer.ini
        {"/CXClient.ini", 404},
        {"/cxclient.ini", 404},
        {"/CXCLIENT.INI", 404},
        {"/%43XClient.ini", 404},
        {"/cxclient.ini/", 404},
        {"/./cxclient.ini", 404},
        {"/CXServer.ini.", 404},
        {"/cxdisplay.ini", 404},
        {"//etc/passwd", 404},
        {"/%2fetc%2fpasswd", 404},
        {"/calorix.pem", 404},
    };
    s->root.Write("images/index.html", "image index");
    for (const tCase& c : cases) {
        const test::tReply reply =
            test::RawRequest(s->plain->Port(), "GET " + c.path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body.find(kSecret), std::string::npos) << c.path << ": " << reply.body;
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << c.path;
    }
    fs::remove(s->root / "images/index.html");
    // The listing leaves out what leads out of www/.
    const std::string listing = Curl(Quoted(Url("/sub/.."))).body;
    EXPECT_EQ(listing.find("outdir"), std::string::npos);
    EXPECT_EQ(listing.find("out.txt"), std::string::npos);
}

// The image folder obeys the rule of www/: its index.html and the pictures
// read from it are served only when they do not lead out of the folder.
TEST_F(HttpServerTest, ImageFolderLinksOutAreNotFollowed) {
    s->root.Write("program/www/index.html", "www index");
    s->root.Write("settings/CXEvents.txt", std::string(kSecret) + "event log\n");
    s->root.Write("images/inside.html", "image index inside");
    const fs::path index = s->root / "images/index.html";
    struct tCase {
        std::string target;  // where images/index.html leads
        std::string expected;
    };
    const tCase cases[] = {
        {"../outside/secret.txt", "www index"},
        {"../settings/CXEvents.txt", "www index"},
        {(s->root / "outside/secret.txt").string(), "www index"},
        {"inside.html", "image index inside"},
    };
    for (const tCase& c : cases) {
        fs::remove(index);
        fs::create_symlink(c.target, index);
        const test::tReply reply = test::RawRequest(
            s->plain->Port(), "GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status, 200) << c.target;
        EXPECT_EQ(reply.body, c.expected) << c.target;
    }
    fs::remove(index);
    fs::remove(s->root / "program/www/index.html");
    fs::remove(s->root / "images/inside.html");

    // A picture that leads out of the image folder is not read at the start.
    test::tTempDir images;
    fs::create_symlink(s->root / "outside/secret.txt", images / "cxlight.png");
    images.Write("cxwide.png", "banner bytes");
    tSettings settings = s->settings;
    settings.LocalPath = images.Dir();
    tHttpServer server({(s->root / "program").string() + "/", (s->root / "settings").string() + "/"},
                       s->host, tLocaleFormats{});
    server.Reconfigure(settings);
    ASSERT_TRUE(server.Running());
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(Curl(Quoted(base + "/cxwide.png")).body, "banner bytes");
    const test::tReply light = Curl(Quoted(base + "/cxlight.png"));
    EXPECT_EQ(light.status, 404);
    EXPECT_EQ(light.body.find(kSecret), std::string::npos);
}

TEST_F(HttpServerTest, HttpsOnlyWithThePem) {
    EXPECT_FALSE(s->plain->Secure());
    EXPECT_TRUE(s->secure->Secure());
    const test::tReply reply = Curl(Quoted(Url("/a.txt", true)));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "over TLS");
    // Plain HTTP on the HTTPS port is refused at once, not left to time out;
    // so are versions of TLS below 1.2.
    const tRun plain = RunCommand("curl -s -o /dev/null --max-time 20 " +
                                  Quoted("http://127.0.0.1:" + std::to_string(s->secure->Port()) + "/a.txt"));
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_NE(plain.exitCode, 28) << "the plain request waited for the time-out";
    const tRun old = RunCommand("curl -s -k -o /dev/null --tlsv1.0 --tls-max 1.1 " +
                                Quoted(Url("/a.txt", true)));
    EXPECT_NE(old.exitCode, 0);
}

TEST_F(HttpServerTest, ReconfigureStopsStartsAndLogsBindFailures) {
    test::tTempDir program;
    tFakeHost host(s->machine);
    tHttpServer server({program.Dir(), program.Dir()}, host, tLocaleFormats{});
    tSettings settings = s->settings;
    settings.HTTPServerPort = s->plain->Port();  // taken
    server.Reconfigure(settings);
    EXPECT_FALSE(server.Running());
    ASSERT_EQ(host.Lines().size(), 1u);
    EXPECT_TRUE(host.Lines()[0].starts_with("io1 ")) << host.Lines()[0];
    EXPECT_NE(host.Lines()[0].find("in use"), std::string::npos) << host.Lines()[0];
    // Said aloud too, whatever the debug flag, and again at each reload.
    ASSERT_EQ(host.Problems().size(), 1u);
    EXPECT_EQ("io1 " + host.Problems()[0], host.Lines()[0]);
    server.Reconfigure(settings);
    EXPECT_EQ(host.Problems().size(), 2u);

    settings.HTTPServerPort = 0;
    server.Reconfigure(settings);
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(Curl(Quoted("http://127.0.0.1:" + std::to_string(server.Port()) + "/")).status, 200);
    settings.HTTPServerActive = false;
    server.Reconfigure(settings);
    EXPECT_FALSE(server.Running());

    // A PEM that holds no key: logged, stopped, no plain fallback.
    program.Write("Calorix.pem", "-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n");
    settings.HTTPServerActive = true;
    server.Reconfigure(settings);
    EXPECT_FALSE(server.Running());
    EXPECT_TRUE(host.Lines().back().starts_with("io1 ")) << host.Lines().back();
}

// The key was read beside the programs alone, where a packaged copy's
// program folder is readable by every user. It comes from systemd's
// credentials folder or the settings folder; one beside a packaged copy's
// programs, or one that is there but cannot be read, is said and nothing is
// served: never plain HTTP in its place, never the next file down the list.
TEST_F(HttpServerTest, CertificateAndKeyComeFromThePrivatePlaces) {
    const fs::path good = s->root / "tls" / "Calorix.pem";
    struct tCase {
        const char* name;
        bool needsNonRoot;
        std::function<void(const test::tTempDir&)> lay;
        std::string problem;  // empty: served over HTTPS; else a part of the problem said
    };
    const auto place = [&](const test::tTempDir& dir, const char* where) {
        fs::create_directories(dir / where);
        fs::copy_file(good, dir / where / "Calorix.pem");
    };
    const tCase cases[] = {
        {"settings folder", false, [&](const test::tTempDir& d) { place(d, "settings"); }, ""},
        {"credentials folder before the settings folder", false,
         [&](const test::tTempDir& d) {
             place(d, "credentials");
             d.Write("settings/Calorix.pem", "not a certificate");
         },
         ""},
        {"beside a packaged copy's programs", false,
         [&](const test::tTempDir& d) { place(d, "program"); },
         "program folder of a package is no place for a private key"},
        {"a folder in the settings folder's place, a good key beside the programs", false,
         [&](const test::tTempDir& d) {
             fs::create_directories(d / "settings/Calorix.pem");
             fs::remove(d / "program/packaged");
             place(d, "program");
         },
         "Calorix.pem: not a regular file"},
        {"a key the monitor's user cannot read", true,
         [&](const test::tTempDir& d) {
             place(d, "settings");
             fs::permissions(d / "settings/Calorix.pem", fs::perms::none);
         },
         "Calorix.pem: Permission denied"},
    };
    for (const tCase& c : cases) {
        if (c.needsNonRoot && ::geteuid() == 0) continue;
        test::tTempDir dir;
        fs::create_directories(dir / "settings");
        fs::create_directories(dir / "credentials");
        dir.Write("program/packaged", "");
        c.lay(dir);
        tFakeHost host(s->machine);
        tHttpServer server({(dir / "program").string() + "/", (dir / "settings").string() + "/",
                            "/", (dir / "credentials").string()},
                           host, tLocaleFormats{});
        tSettings settings = s->settings;
        settings.HTTPServerPort = 0;
        server.Reconfigure(settings);
        if (c.problem.empty()) {
            ASSERT_TRUE(server.Running()) << c.name;
            const std::string base = "://127.0.0.1:" + std::to_string(server.Port()) + "/";
            EXPECT_EQ(Curl(Quoted("https" + base)).status, 200) << c.name;
            EXPECT_TRUE(host.Problems().empty()) << c.name << ": " << host.Problems().front();
            continue;
        }
        EXPECT_FALSE(server.Running()) << c.name;
        ASSERT_EQ(host.Problems().size(), 1u) << c.name;
        EXPECT_NE(host.Problems()[0].find(c.problem), std::string::npos)
            << c.name << ": " << host.Problems()[0];
    }
}

TEST_F(HttpServerTest, DoorwayMetricsJsonAndChart) {
    tHttpServer server({(s->root / "program").string() + "/", (s->root / "settings").string() + "/"},
                       s->host, tLocaleFormats{});
    server.Reconfigure(s->settings);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(Curl(Quoted(base + "/metrics")).status, 503);
    server.SampleTaken(s->machine.rs, s->machine.settings);

    const test::tReply json = Curl(Quoted(base + "/api/sample.json"));
    EXPECT_EQ(json.status, 200);
    EXPECT_EQ(test::HeaderValue(json.head, "Content-Type"), "application/json");
    // The readings as cxread --json prints them, and the alarms in force.
    std::string readings = FormatReadingsJson(s->machine.rs, s->machine.settings);
    ASSERT_TRUE(readings.ends_with("\n}\n"));
    readings.insert(readings.size() - 3, ",\n  \"alarms\": []");
    EXPECT_EQ(json.body, readings);

    const test::tReply metrics = Curl(Quoted(base + "/metrics"));
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.body.find("calorix_temperature_celsius{chip=\"slot\",sensor=\"T1\"} 42.5\n"),
              std::string::npos)
        << metrics.body;
    EXPECT_EQ(test::HeaderValue(metrics.head, "Content-Encoding"), "");
    // gzip for a scraper that asks for it, and only then.
    for (const std::string path : {"/metrics", "/api/sample.json"}) {
        const test::tReply packed = Curl("--compressed " + Quoted(base + path));
        EXPECT_EQ(packed.status, 200) << path;
        EXPECT_EQ(test::HeaderValue(packed.head, "Content-Encoding"), "gzip") << path;
        EXPECT_EQ(test::HeaderValue(packed.head, "Vary"), "Accept-Encoding") << path;
        if (path == "/api/sample.json") {
            EXPECT_EQ(packed.body, json.body);
        } else {
            EXPECT_NE(
                packed.body.find("calorix_temperature_celsius{chip=\"slot\",sensor=\"T1\"} 42.5\n"),
                std::string::npos);
        }
        const test::tReply refused =
            Curl("-H 'Accept-Encoding: gzip;q=0, identity' " + Quoted(base + path));
        EXPECT_EQ(test::HeaderValue(refused.head, "Content-Encoding"), "") << path;
    }
    if (test::HaveProgram("promtool")) {
        s->root.Write("metrics.txt", metrics.body);
        const tRun check = RunCommand("promtool check metrics < " +
                                      Quoted((s->root / "metrics.txt").string()) + " 2>&1");
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(check.output, "") << check.output;
    }

    // Many requests at once between two samples: one drawing per view and width.
    const int before = s->host.draws;
    std::vector<std::thread> clients;
    std::vector<test::tReply> replies(12);
    for (size_t i = 0; i < replies.size(); ++i) {
        clients.emplace_back([&, i] {
            replies[i] = Curl(Quoted(base + (i % 2 ? "/chart.png?view=24h&width=600" : "/chart.png")));
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(s->host.draws - before, 2);
    for (const test::tReply& reply : replies) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.body.starts_with("\x89PNG")) << reply.body.substr(0, 40);
    }
    // 600 pixels are drawn as the nearest step, 576.
    EXPECT_EQ(replies[1].body, s->machine.Chart(tStatsItem::Stats24, 576));
    server.SampleTaken(s->machine.rs, s->machine.settings);
    EXPECT_EQ(Curl(Quoted(base + "/chart.png?view=24h&width=600")).status, 200);
    EXPECT_EQ(s->host.draws - before, 3);
    for (const std::string query : {"view=month", "width=100", "width=3073", "width=6x0"}) {
        EXPECT_EQ(Curl(Quoted(base + "/chart.png?" + query)).status, 400) << query;
    }
}

// 384 connections an address and 16,384 in all took every descriptor of a
// monitor with 1024; the server now keeps a reserve and scales to the limit.
TEST(HttpConnectionLimits, StayBelowTheOpenFileLimitWithAReserve) {
    struct tCase {
        uint64_t files;
        unsigned total, perAddress;
    };
    const tCase cases[] = {
        {256, 80, 10},   {1024, 464, 58},        {8192, 4048, 384},
        {1048576, kHttpConnectionLimit, kHttpConnectionsPerAddress},
        {64, 2, 1},  // below the reserve the server still answers someone
    };
    for (const tCase& c : cases) {
        const tHttpConnectionLimits limits = HttpConnectionLimits(c.files);
        EXPECT_EQ(limits.total, c.total) << c.files;
        EXPECT_EQ(limits.perAddress, c.perAddress) << c.files;
        if (c.files > kHttpReservedFiles) {
            EXPECT_LE(2 * uint64_t(limits.total) + kHttpReservedFiles, c.files) << c.files;
        }
    }
}

TEST(ChartWidths, SnapToTheNearestStep) {
    const std::pair<int, int> cases[] = {{0, 0},       {480, 480},   {527, 480},   {528, 576},
                                         {600, 576},   {640, 672},   {1024, 1056}, {3000, 2976},
                                         {3030, 3072}, {3072, 3072}, {9999, 3072}};
    for (const auto& [asked, drawn] : cases) EXPECT_EQ(SnapChartWidth(asked), drawn) << asked;
}

// A client asking for ever new widths and views draws only within the
// budget of each reading interval; past it, a chart of the view drawn
// before comes in the nearest width, else 503 with the time to ask again.
TEST_F(HttpServerTest, ChartsOnRequestSnapAndKeepToTheirBudget) {
    tHttpServer server({(s->root / "program").string() + "/", (s->root / "settings").string() + "/"},
                       s->host, tLocaleFormats{});
    server.Reconfigure(s->settings);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    // A reading interval of 20 ms leaves 1 ms for drawing: the first chart
    // (the host takes 50 ms) spends it all.
    tSettings fast = s->machine.settings;
    fast.ReadTemp = 20;
    server.SampleTaken(s->machine.rs, fast);
    const int before = s->host.draws;
    const test::tReply first = Curl(Quoted(base + "/chart.png?view=7d&width=1000"));
    EXPECT_EQ(first.status, 200);
    EXPECT_TRUE(first.body == s->machine.Chart(tStatsItem::Stats7, 960));
    // Widths that snap to the same step are the same chart.
    EXPECT_TRUE(Curl(Quoted(base + "/chart.png?view=7d&width=950")).body == first.body);
    EXPECT_EQ(s->host.draws - before, 1);
    // The budget is spent: another width of the view is the nearest drawn,
    // held back first so a client asking without pause is slowed to one
    // such answer a second.
    const auto asked = std::chrono::steady_clock::now();
    const test::tReply nearest = Curl(Quoted(base + "/chart.png?view=7d&width=2000"));
    EXPECT_GE(std::chrono::steady_clock::now() - asked,
              std::chrono::milliseconds(kHttpChartPaceMilliseconds - 50));
    EXPECT_EQ(nearest.status, 200);
    EXPECT_TRUE(nearest.body == first.body);
    // Another view has nothing drawn: 503, ask again after the interval.
    const test::tReply refused = Curl(Quoted(base + "/chart.png?view=live&width=800"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(test::HeaderValue(refused.head, "Retry-After"), "1");
    EXPECT_EQ(s->host.draws - before, 1);
    // The next sample brings a new budget.
    server.SampleTaken(s->machine.rs, fast);
    EXPECT_EQ(Curl(Quoted(base + "/chart.png?view=live&width=800")).status, 200);
    EXPECT_EQ(s->host.draws - before, 2);
}

TEST_F(HttpServerTest, ListenAddressAndDoorwayAccess) {
    tFakeHost host(s->machine);
    tHttpServer server({(s->root / "program").string() + "/", (s->root / "settings").string() + "/"},
                       host, tLocaleFormats{});
    tSettings settings = s->settings;
    const auto status = [&](const std::string& host, const std::string& path) {
        return Curl("--max-time 5 " + Quoted("http://" + host + ":" + std::to_string(server.Port()) + path))
            .status;
    };
    const auto start = [&] {
        server.Reconfigure(settings);
        server.SampleTaken(s->machine.rs, s->machine.settings);
        return server.Running();
    };
    // Every address by default: IPv4 and IPv6 on one socket.
    ASSERT_TRUE(start());
    EXPECT_EQ(status("127.0.0.1", "/metrics"), 200);
    EXPECT_EQ(status("[::1]", "/metrics"), 200);
    // A bind address is honoured: nothing answers on the other family.
    settings.HTTPServerAddress = "127.0.0.1";
    ASSERT_TRUE(start());
    EXPECT_EQ(status("127.0.0.1", "/metrics"), 200);
    EXPECT_EQ(status("[::1]", "/metrics"), 0);
    settings.HTTPServerAddress = "[::1]";
    ASSERT_TRUE(start());
    EXPECT_EQ(status("[::1]", "/api/sample.json"), 200);
    EXPECT_EQ(status("127.0.0.1", "/api/sample.json"), 0);
    settings.HTTPServerAddress = "";

    // The allow list: refused addresses get 403 on the doorway, the rest of the site stays.
    struct tCase {
        const char* allow;
        int ipv4, ipv6;
    };
    for (const tCase& c : {tCase{"10.0.0.0/8 fd00::/8", 403, 403}, tCase{"127.0.0.1", 200, 403},
                           tCase{"127.0.0.0/8,::1/128", 200, 200}, tCase{"::1", 403, 200},
                           tCase{"127.0.0.2/31", 403, 403}, tCase{"127.0.0.0/31", 200, 403}}) {
        settings.HTTPDoorwayAllow = c.allow;
        ASSERT_TRUE(start()) << c.allow;
        EXPECT_EQ(status("127.0.0.1", "/metrics"), c.ipv4) << c.allow;
        EXPECT_EQ(status("[::1]", "/chart.png") == 403, c.ipv6 == 403) << c.allow;
        EXPECT_EQ(status("[::1]", "/api/sample.json"), c.ipv6) << c.allow;
        EXPECT_EQ(status("127.0.0.1", "/"), 200) << c.allow;
    }
    // IPv4 clients reach a dual-stack socket as ::ffff:a.b.c.d; entries in
    // either form are the same address.
    for (const tCase& c : {tCase{"::ffff:127.0.0.1", 200, 403}, tCase{"::ffff:0:0/96", 200, 403},
                           tCase{"::ffff:127.0.0.2", 403, 403}, tCase{"::/0", 200, 200}}) {
        settings.HTTPDoorwayAllow = c.allow;
        ASSERT_TRUE(start()) << c.allow;
        EXPECT_EQ(status("127.0.0.1", "/metrics"), c.ipv4) << c.allow;
        EXPECT_EQ(status("[::1]", "/metrics"), c.ipv6) << c.allow;
    }
    settings.HTTPServerAddress = "127.0.0.1";  // an IPv4 socket: the client is no mapped address
    settings.HTTPDoorwayAllow = "::ffff:127.0.0.0/104";
    ASSERT_TRUE(start());
    EXPECT_EQ(status("127.0.0.1", "/metrics"), 200);
    settings.HTTPServerAddress = "";
    EXPECT_TRUE(host.Problems().empty());

    // A list that cannot be read, or that names nothing, closes the doorway
    // to everyone (403, the rest of the site stays) and says so aloud, naming
    // every entry it could not read.
    struct tBadList {
        const char* allow;
        std::vector<std::string> named;
    };
    for (const tBadList& c :
         {tBadList{"127.0.0.1 localhost", {"\"localhost\""}},
          tBadList{"127.1, 127.0.0.1/33 ::1%lo", {"\"127.1\"", "\"127.0.0.1/33\"", "\"::1%lo\""}},
          tBadList{",", {"\",\""}}, tBadList{"  ;", {"\";\""}}}) {
        settings.HTTPDoorwayAllow = c.allow;
        const size_t before = host.Problems().size();
        ASSERT_TRUE(start()) << c.allow;
        EXPECT_EQ(status("127.0.0.1", "/metrics"), 403) << c.allow;
        EXPECT_EQ(status("[::1]", "/api/sample.json"), 403) << c.allow;
        EXPECT_EQ(status("127.0.0.1", "/"), 200) << c.allow;
        ASSERT_EQ(host.Problems().size(), before + 1) << c.allow;
        for (const std::string& entry : c.named) {
            EXPECT_NE(host.Problems().back().find(entry), std::string::npos)
                << entry << " in " << host.Problems().back();
        }
        EXPECT_EQ("io1 " + host.Problems().back(), host.Lines().back());
    }
    // The doorway switched off: the site without it.
    settings.HTTPDoorwayAllow = "";
    settings.HTTPDoorway = false;
    ASSERT_TRUE(start());
    EXPECT_EQ(status("127.0.0.1", "/metrics"), 404);
    EXPECT_EQ(status("127.0.0.1", "/"), 200);
    // An address that is none is said aloud, and the server stays stopped.
    for (const char* address : {"example.invalid", "localhost", "garbage"}) {
        settings.HTTPServerAddress = address;
        server.Reconfigure(settings);
        EXPECT_FALSE(server.Running());
        EXPECT_NE(host.Problems().back().find(address), std::string::npos)
            << host.Problems().back();
        EXPECT_EQ("io1 " + host.Problems().back(), host.Lines().back());
    }
}

TEST_F(HttpServerTest, PrometheusScrapesTheMetrics) {
    if (!test::HaveProgram("prometheus")) GTEST_SKIP() << "prometheus is not installed";
    s->plain->SampleTaken(s->machine.rs, s->machine.settings);
    const int webPort = test::FreePort();
    s->root.Write("prometheus/prometheus.yml",
                  "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: calorix\n"
                  "    static_configs:\n      - targets: ['127.0.0.1:" +
                      std::to_string(s->plain->Port()) + "']\n");
    const std::string dir = (s->root / "prometheus").string();
    test::tChild prometheus({"prometheus", "--config.file=" + dir + "/prometheus.yml",
                             "--storage.tsdb.path=" + dir + "/data",
                             "--web.listen-address=127.0.0.1:" + std::to_string(webPort)});
    ASSERT_TRUE(prometheus.Started());
    const std::string query = "http://127.0.0.1:" + std::to_string(webPort) +
                              "/api/v1/query?query=calorix_sensor_info%7Bslot%3D%22T1%22%7D";
    // Prometheus needs a few seconds to start and scrape; a minute is plenty.
    std::string answer;
    for (int i = 0; i < 120; ++i) {
        answer = RunCommand("curl -s " + Quoted(query)).output;
        if (answer.find("\"name\":\"CPU\"") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_NE(answer.find("\"name\":\"CPU\""), std::string::npos) << answer;
}

TEST_F(HttpServerTest, StartPageInHeadlessChromium) {
    if (!test::HaveProgram("chromium")) GTEST_SKIP() << "chromium is not installed";
    const fs::path shot = fs::path(CALORIX_BIN_DIR).parent_path() / "tests" / "http-start-page.png";
    fs::remove(shot);
    const tRun run = RunCommand(
        "HOME=" + Quoted(s->root.Path().string()) +
        " chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=800,300 "
        "--screenshot=" + Quoted(shot.string()) + " " + Quoted(Url("/")) + " 2>&1");
    ASSERT_TRUE(fs::exists(shot)) << run.output;
    // The picture is for a person to look at; here: Chromium drew a page of that size.
    const std::string png = ReadWholeFile(shot).value_or("");
    ASSERT_GT(png.size(), 24u);
    EXPECT_TRUE(png.starts_with("\x89PNG"));
    const auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(be32(16), 800u);
    EXPECT_EQ(be32(20), 300u);
    std::printf("start page screenshot: %s\n", shot.c_str());
}

// slowhttptest holds hundreds of connections from 127.0.0.1, sending headers
// (slowloris) or reading answers a few bytes at a time (slow read) for 16
// seconds; a probe from another address is answered while they hold them (a
// held server would answer only once the attacks let go).
TEST_F(HttpServerTest, SlowClientsDoNotHoldTheServer) {
    if (!test::HaveProgram("slowhttptest")) GTEST_SKIP() << "slowhttptest is not installed";
    const std::string port = std::to_string(s->plain->Port());
    test::tChild slowloris({"slowhttptest", "-H", "-c", "1000", "-r", "300", "-i", "5", "-l",
                            "16", "-u", "http://127.0.0.1:" + port + "/cxlight.png"});
    test::tChild slowRead({"slowhttptest", "-X", "-c", "400", "-r", "200", "-w", "1", "-y", "2",
                           "-n", "5", "-z", "1", "-k", "20", "-l", "16", "-u",
                           "http://127.0.0.1:" + port + "/sub/b.txt"});
    ASSERT_TRUE(slowloris.Started() && slowRead.Started());
    std::this_thread::sleep_for(std::chrono::seconds(3));  // let the attacks fill their share
    int probes = 0, answered = 0;
    for (int i = 0; i < 4; ++i) {
        // Well inside the attacks' 16 s, however slowly a busy machine
        // starts curl.
        const tRun probe = RunCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 5 "
                                      "--interface 127.0.0.2 " + Quoted(Url("/a.txt")));
        ++probes;
        if (probe.exitCode == 0 && probe.output == "200") ++answered;
    }
    EXPECT_EQ(answered, probes);
    slowloris.Wait(false);
    slowRead.Wait(false);
}

}  // namespace
}  // namespace cx
