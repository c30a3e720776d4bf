/*
 * Tests the path that takes saved pictures to an FTP server: size and progress text, the choice of
 * local image folder, and whole upload runs against local FTP peers. tFakeHost stands in for the
 * monitor and records events, statuses, icons and repaints under one mutex, so the test thread can
 * read what the upload thread wrote. UploadRunTest writes two picture files and default settings.
 * RunUpload then marks both pictures pending, fires one auto-connect tick and polls until the
 * thread ends before reading which names stay pending. Tests that need a peer call UsePeer, which
 * marks the test skipped when the peers are not ready.
 */
#include "monitor/publish/Upload.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>

#include "publish/ftp/Peers.h"
#include "publish/ftp/ScriptedServer.h"

namespace cx {
namespace {

using test::kFtpPassword;
using test::kFtpUser;

// Records what the upload hands to the monitor, from any thread.
class tFakeHost : public IUploadHost {
public:
    // Read through DebugEnabled; Reset sets it, so a test can check that trace lines appear only
    // while it is true.
    bool debug = true;
    bool DebugEnabled() const override { return debug; }
    void WriteEvent(const std::string& line) override { Add(m_events, line); }
    void ShowStatus(const std::string& text) override { Add(m_statuses, text); }
    // Icons are not strings, so this locks directly instead of going through Add.
    void SetUploadIcon(tUploadIcon icon) override {
        std::lock_guard lock(m_lock);
        m_icons.push_back(icon);
    }
    void RepaintProgress() override { ++repaints; }

    // Returns a copy taken under the lock, so callers can iterate while the upload thread may
    // still append.
    std::vector<std::string> Events() const { return Copy(m_events); }
    std::vector<std::string> Statuses() const { return Copy(m_statuses); }
    std::vector<tUploadIcon> Icons() const {
        std::lock_guard lock(m_lock);
        return m_icons;
    }
    // True when an event starts with `start`.
    bool HasEvent(const std::string& start) const {
        for (const std::string& e : Events()) {
            // rfind with position 0 only tries a match at the start, so this is a prefix test.
            if (e.rfind(start, 0) == 0) return true;
        }
        return false;
    }
    void Reset(bool debugOn = true) {
        std::lock_guard lock(m_lock);
        m_events.clear();
        m_statuses.clear();
        m_icons.clear();
        repaints = 0;
        debug = debugOn;
    }
    // Events that are protocol trace lines.
    size_t TraceLines() const {
        size_t count = 0;
        for (const std::string& e : Events()) {
            // The bool adds 1 for each line that starts with either padded prefix.
            count += e.rfind("Sent:     ", 0) == 0 || e.rfind("Received: ", 0) == 0;
        }
        return count;
    }
    // Atomic, so the upload thread can increment it without the mutex; tests only check that it
    // rose above zero.
    std::atomic<int> repaints{0};

private:
    void Add(std::vector<std::string>& list, const std::string& line) {
        std::lock_guard lock(m_lock);
        list.push_back(line);
    }
    std::vector<std::string> Copy(const std::vector<std::string>& list) const {
        std::lock_guard lock(m_lock);
        return list;
    }
    // One mutex guards all three lists and the debug flag's reset together.
    mutable std::mutex m_lock;
    std::vector<std::string> m_events, m_statuses;
    std::vector<tUploadIcon> m_icons;
};

// Loads the real English message file from the source tree, so expected texts match what users
// see.
tMessages EnglishMessages() {
    tMessages messages;
    messages.Load(std::filesystem::path(CALORIX_SOURCE_DIR) / "lang" / "English.lng");
    return messages;
}

// A value stays in the lower unit up to 1024 of it: 1024 shows as "1024 B" and 1025 as "1 KB".
// 1536 B is 1.5 KB but shows as "2 KB", so KB shows no decimal. 1610612736 is 1.5 × 2^30 and shows
// as "1,5 GB" with the given separator. 5 × 2^50 shows as "5120 TB", so TB is the top unit.
TEST(UploadStatusBar, SizesAndLoadedText) {
    const tMessages m = EnglishMessages();
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},
        {1024, "1024 B"},
        {1025, "1 KB"},
        {1536, "2 KB"},
        {1024 * 1024, "1024 KB"},
        {1024 * 1024 + 1, "1 MB"},
        {1610612736, "1,5 GB"},
        {5ull * 1024 * 1024 * 1024 * 1024 * 1024, "5120 TB"},
    };
    for (const auto& s : sizes) EXPECT_EQ(FormatUploadSize(s.bytes, m, ','), s.text) << s.bytes;
    // 1288490189 / 2^30 is about 1.2, giving "1.2 GB"; 1.5 MB keeps its decimal too.
    EXPECT_EQ(FormatUploadSize(1288490189, m, '.'), "1.2 GB");
    EXPECT_EQ(FormatUploadSize(3 * 1024 * 1024 / 2, m, '.'), "1.5 MB");
    // 512 of 2048 is 25 %; 1 of 3 is 33.3 % and shows as 33; a total of zero yields empty text.
    EXPECT_EQ(LoadedText(512, 2048, m, '.'), "512 B of 2 KB (25 %)");
    EXPECT_EQ(LoadedText(1, 3, m, '.'), "1 B of 3 B (33 %)");
    EXPECT_EQ(LoadedText(0, 0, m, '.'), "");
}

// An existing absolute path is used as given, a relative one is joined to the settings folder, and
// a missing or empty one falls back to the settings folder.
TEST(UploadImageDirectory, LocalPathWhenItExistsElseTheSettingsFolder) {
    test::tTempDir dir;
    dir.Write("settings/x", "");
    dir.Write("pictures/x", "");
    const std::string settings = (dir / "settings").string() + "/";
    EXPECT_EQ(UploadImageDirectory((dir / "pictures").string() + "/", settings), dir / "pictures/");
    EXPECT_EQ(UploadImageDirectory("../pictures/", settings), dir / "settings/../pictures/");
    EXPECT_EQ(UploadImageDirectory((dir / "missing").string(), settings), settings);
    EXPECT_EQ(UploadImageDirectory("", settings), settings);
}

// ---------------------------------------------------------------- upload runs

class UploadRunTest : public ::testing::Test {
public:
    // Defaults: plain connection, both pictures marked for upload, automatic upload on, and both
    // files in pictures/.
    UploadRunTest() {
        m_settings.LocalPath = m_dir.Dir() + "pictures/";
        m_settings.Host = "127.0.0.1";
        m_settings.User = kFtpUser;
        m_settings.FTPPass = kFtpPassword;
        m_settings.UseTLS = 0;
        m_settings.Path = "";
        m_settings.UploadLight = true;
        m_settings.UploadBanner = true;
        m_settings.AutoConnect = true;
        m_dir.Write("pictures/cxlight.png", "light picture");
        m_dir.Write("pictures/cxwide.png", "banner picture");
    }
    // Points the settings at the named peer's port with the given TLS mode.
    void UsePeer(const char* flavour, int useTls) {
        if (!test::tFtpPeers::Get().Ready()) GTEST_SKIP() << test::tFtpPeers::Get().Reason();
        m_settings.Port = test::tFtpPeers::Get().Port(flavour);
        m_settings.UseTLS = useTls;
    }
    // Runs one upload thread to its end, as the monitor's tick starts it.
    void RunUpload() {
        tUploadControl control(m_host, {m_dir.Dir(), m_dir.Dir()});
        // false is the light picture and true the banner, matching Pending().Get below.
        control.PictureSaved(false, m_pendingLight);
        control.PictureSaved(true, m_pendingBanner);
        control.OnAutoConnectTick(m_settings, m_messages);
        // The thread ends by itself; Stop() would cut it short.
        while (control.Uploading()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.Stop();
        // An empty name means the picture was sent or dropped; a kept name means it waits for the
        // next run.
        m_lightLeft = control.Pending().Get(false).name;
        m_bannerLeft = control.Pending().Get(true).name;
    }
    std::string Remote(const std::string& path) const {
        // A missing remote file reads as an empty string, which the edge-case test uses to tell
        // whether the banner was sent.
        std::ifstream in(test::tFtpPeers::Get().Root() / path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lowercasing each line catches the password even when it appears in another letter case.
    void ExpectNoPassword() const {
        for (const auto& list : {m_host.Events(), m_host.Statuses()}) {
            for (const std::string& line : list) {
                std::string lower = line;
                for (char& c : lower) c = static_cast<char>(std::tolower(c));
                EXPECT_EQ(lower.find("se$ret-pw9"), std::string::npos) << line;
            }
        }
    }

    test::tTempDir m_dir;
    tSettings m_settings;
    tMessages m_messages = EnglishMessages();
    tFakeHost m_host;
    // Match the files the constructor writes.
    std::string m_pendingLight = "cxlight.png", m_pendingBanner = "cxwide.png";
    std::string m_lightLeft, m_bannerLeft;
};

TEST_F(UploadRunTest, FtpStoresBothPicturesEachFolderRelativeToTheLast) {
    // Both upload types run against the explicit peer with UseTLS 3 and must give the same
    // results.
    for (int uploadType : {1, 2}) {
        SCOPED_TRACE(uploadType);
        UsePeer("explicit", 3);
        // The remote folders are made beforehand, with banner inside light, because the banner
        // folder is changed into from the light's.
        std::filesystem::create_directories(test::tFtpPeers::Get().Root() / "run" /
                                            std::to_string(uploadType) / "light" / "banner");
        m_settings.UploadType = static_cast<int16_t>(uploadType);
        m_settings.Path = "/run/" + std::to_string(uploadType);
        m_settings.LightPath = "light";
        m_settings.BannerPath = "banner";  // lands below the light's folder
        m_host.Reset();
        RunUpload();
        const std::string base = "run/" + std::to_string(uploadType) + "/light/";
        EXPECT_EQ(Remote(base + "cxlight.png"), "light picture");
        EXPECT_EQ(Remote(base + "banner/cxwide.png"), "banner picture");
        EXPECT_EQ(m_lightLeft, "");
        EXPECT_EQ(m_bannerLeft, "");
        const std::vector<std::string> events = m_host.Events();
        // Returns the index of the line, or events.size() when it is absent.
        auto at = [&](const std::string& line) {
            return std::find(events.begin(), events.end(), line) - events.begin();
        };
        const std::string port = std::to_string(m_settings.Port);
        const std::vector<std::string> order = {"Newly saved images detected",
                                                "Creating upload/mailing thread",
                                                "Disconnecting any possibly present FTP connection",
                                                "Connecting to ftp://127.0.0.1:" + port,
                                                "UseTLS: 3",
                                                "Changing dir to " + m_settings.Path,
                                                "Changing dir to light",
                                                "Uploading cxlight.png",
                                                "Changing dir to banner",
                                                "Uploading cxwide.png",
                                                "Disconnecting (FTP)"};
        std::string all;
        for (const std::string& e : events) all += e + "\n";
        SCOPED_TRACE(all);
        // Each pair must appear in order, and the second check makes a missing line fail instead
        // of passing silently.
        for (size_t i = 1; i < order.size(); ++i) {
            EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
            EXPECT_LT(at(order[i]), static_cast<long>(events.size())) << order[i];
        }
        // The trace shows the PASS command with the password replaced by *****.
        EXPECT_TRUE(m_host.HasEvent("Sent:     PASS *****"));
        const std::vector<std::string> statuses = m_host.Statuses();
        EXPECT_EQ(statuses.front(), "Connecting to 127.0.0.1...");
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "cxwide.png uploaded"), statuses.end());
        EXPECT_EQ(statuses.back(), "Disconnected");
        // The icon goes Active once for the run and back to Default at its end.
        EXPECT_EQ(m_host.Icons(), (std::vector<tUploadIcon>{tUploadIcon::Active, tUploadIcon::Default}));
        EXPECT_GT(m_host.repaints, 0);
        ExpectNoPassword();
    }
}

// Each case starts from fresh settings, applies its own tweak, then checks which names stay
// pending, one event the run must log, and whether the banner reached the server.
TEST_F(UploadRunTest, EdgeCasesOfWhatIsSentAndWhatStaysPending) {
    struct {
        const char* name;
        std::function<void(UploadRunTest&)> arrange;
        const char* lightLeft;
        const char* bannerLeft;
        const char* event;  // an event the run must log
        // Only failed_light_save_sends_the_banner expects the banner on the server.
        bool bannerSent = false;
    } const cases[] = {
        {"banner_not_marked_for_upload",
         [](UploadRunTest& t) { t.m_settings.UploadBanner = false; }, "", "cxwide.png",
         "Uploading cxlight.png"},
        {"failed_save_leaves_nothing_pending",
         [](UploadRunTest& t) {
             t.m_pendingLight.clear();
             t.m_pendingBanner.clear();
         },
         "", "", "No new images detected"},
        {"failed_light_save_sends_the_banner",
         [](UploadRunTest& t) { t.m_pendingLight.clear(); }, "", "", "Uploading cxwide.png", true},
        {"picture_gone_from_the_folder",
         [](UploadRunTest& t) {
             std::filesystem::remove(t.m_dir / "pictures/cxlight.png");
             t.m_settings.UploadBanner = false;
         },
         "", "cxwide.png", "Not uploading any image"},
        {"local_path_missing_reads_the_settings_folder",
         [](UploadRunTest& t) {
             t.m_settings.LocalPath = t.m_dir.Dir() + "nowhere/";
             t.m_dir.Write("cxlight.png", "from settings");
         },
         // The banner's file is not there: its pending name goes.
         "", "", "Uploading cxlight.png"},
        {"setting_names_a_file_that_is_not_there",
         [](UploadRunTest& t) {
             t.m_settings.Light = "cx%H.png";
             t.m_settings.UploadBanner = false;
         },
         "cxlight.png", "cxwide.png", "Cannot upload not existing cx%H.png"},
        {"no_host", [](UploadRunTest& t) { t.m_settings.Host.clear(); }, "cxlight.png",
         "cxwide.png", "No FTP hostname entered"},
        {"no_password", [](UploadRunTest& t) { t.m_settings.FTPPass.clear(); }, "cxlight.png",
         "cxwide.png", "No FTP password entered"},
        {"password_refused",
         [](UploadRunTest& t) { t.m_settings.FTPPass = "wrong"; }, "cxlight.png", "cxwide.png",
         "cp1 530"},
        {"automatic_upload_off", [](UploadRunTest& t) { t.m_settings.AutoConnect = false; },
         "cxlight.png", "cxwide.png", "Upload/mailing inactive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called on every pass, because the reset below wipes the port; the port is then set again
        // explicitly.
        UsePeer("plain", 0);
        std::filesystem::create_directories(test::tFtpPeers::Get().Root() / c.name);
        // Reset so no case's tweak leaks into the next; fields not set again keep tSettings
        // defaults.
        m_settings = {};
        m_settings.LocalPath = m_dir.Dir() + "pictures/";
        m_settings.Host = "127.0.0.1";
        m_settings.Port = test::tFtpPeers::Get().Port("plain");
        m_settings.User = kFtpUser;
        m_settings.FTPPass = kFtpPassword;
        m_settings.UseTLS = 0;
        m_settings.UploadBanner = true;
        // Each case uploads to its own remote folder, so the banner check sees only that case's
        // files.
        m_settings.Path = std::string("/") + c.name;
        // Rewritten on every pass because picture_gone_from_the_folder deletes it; cxwide.png is
        // never deleted, so it stays from the constructor.
        m_dir.Write("pictures/cxlight.png", "light picture");
        m_pendingLight = "cxlight.png";
        m_pendingBanner = "cxwide.png";
        m_host.Reset();
        c.arrange(*this);
        RunUpload();
        EXPECT_EQ(m_lightLeft, c.lightLeft);
        EXPECT_EQ(m_bannerLeft, c.bannerLeft);
        EXPECT_TRUE(m_host.HasEvent(c.event)) << c.event;
        EXPECT_EQ(Remote(std::string(c.name) + "/cxwide.png") != "", c.bannerSent);
        ExpectNoPassword();
    }
}

// With no host, three ticks log the complaint once, show no status, start no thread and keep the
// light pending.
TEST_F(UploadRunTest, AutomaticUploadWithoutAHostSaysSoOnceAndStartsNothing) {
    m_settings.Host.clear();
    tUploadControl control(m_host, {m_dir.Dir(), m_dir.Dir()});
    control.PictureSaved(false, "cxlight.png");
    for (int minute = 0; minute < 3; ++minute) {
        control.OnAutoConnectTick(m_settings, m_messages);
        EXPECT_FALSE(control.Uploading());
    }
    const std::vector<std::string> events = m_host.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "No FTP hostname entered"), 1);
    EXPECT_TRUE(m_host.Statuses().empty());
    EXPECT_EQ(control.Pending().Get(false).name, "cxlight.png");
    // Once a host is set the next tick uploads; losing it again is said again.
    m_settings.Host = "127.0.0.1";
    m_settings.Port = 9;  // nothing listens: the run fails, the picture stays
    control.OnAutoConnectTick(m_settings, m_messages);
    // Ends the failed run before the host is cleared again.
    control.Stop();
    m_settings.Host.clear();
    control.OnAutoConnectTick(m_settings, m_messages);
    const std::vector<std::string> later = m_host.Events();
    // A count of 2 shows that a tick with a host resets the once-only message.
    EXPECT_EQ(std::count(later.begin(), later.end(), "No FTP hostname entered"), 2);
}

// Runs with and without debug: trace lines appear only with it, and in the trace the password is
// masked even inside a folder name in another case.
TEST_F(UploadRunTest, TraceOnlyWithDebugAndPasswordMaskedInsideOtherText) {
    UsePeer("plain", 0);
    // The remote folder's name holds the password in other letters' case.
    const std::string folder = "dir-se$RET-pw9";
    std::filesystem::create_directories(test::tFtpPeers::Get().Root() / folder);
    m_settings.Path = "/" + folder;
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        m_host.Reset(debug);
        RunUpload();
        EXPECT_EQ(m_host.TraceLines() > 0, debug);
        if (debug) {
            // Only the password part of the folder name is replaced, leaving the "dir-" before it.
            EXPECT_TRUE(m_host.HasEvent("Sent:     CWD /dir-*****"));
        }
        EXPECT_EQ(Remote(folder + "/cxlight.png"), "light picture");
    }
    // The log line of the run itself names the folder as set; the trace masks it.
    EXPECT_TRUE(m_host.HasEvent("Changing dir to /" + folder));
}

// The scripted server holds back its greeting, so the upload thread stays connected while the test
// ticks again, tries a manual upload and shuts down.
TEST_F(UploadRunTest, TickLogsAThreadStillRunningAndShutdownEndsIt) {
    // A server that greets only when the test lets it.
    std::mutex lock;
    std::condition_variable wake;
    bool release = false;
    // The handler blocks until release is set, then sends 421 and ends its session.
    test::tScriptedServer server([&](test::tScriptSession& s) {
        std::unique_lock hold(lock);
        wake.wait(hold, [&] { return release; });
        s.Send("421 closing\r\n");
    });
    m_settings.Port = server.Port();
    m_settings.UploadBanner = false;
    tUploadControl control(m_host, {m_dir.Dir(), m_dir.Dir()});
    control.PictureSaved(false, "cxlight.png");
    control.OnAutoConnectTick(m_settings, m_messages);
    EXPECT_TRUE(control.Uploading());
    control.OnAutoConnectTick(m_settings, m_messages);
    EXPECT_TRUE(m_host.HasEvent("Upload/mailing thread still running"));
    // The callback fails the test if run, so UploadByHand must refuse without calling it while a
    // thread is running.
    EXPECT_FALSE(control.UploadByHand(m_settings, m_messages, [] { FAIL() << "saved"; }));
    // Shutdown cuts the waiting connection at once.
    control.Stop();
    EXPECT_FALSE(control.Uploading());
    {
        std::lock_guard hold(lock);
        release = true;
    }
    wake.notify_all();
    // The cut run leaves the light pending and the icon back at Default.
    EXPECT_EQ(control.Pending().Get(false).name, "cxlight.png");
    EXPECT_EQ(m_host.Icons().back(), tUploadIcon::Default);
}

}  // namespace
}  // namespace cx
