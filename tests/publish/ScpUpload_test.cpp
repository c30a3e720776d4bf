/*
 * Tests the SCP path of the upload control. Each run goes through tScpRun: it marks both pictures
 * as saved, fires one auto-connect tick and polls until the upload ends, then records which
 * picture names are still pending. The first fixture places a shell-script pscp in the program
 * folder; the script records its arguments, working folder and password file, and marker files
 * make it fail or hang. The second fixture starts a real sshd on loopback with a test user and a
 * PuTTY host-key cache. tCommandLineWatch runs beside the upload and checks that the password
 * never appears on any process's command line.
 */
#include "monitor/publish/ScpUpload.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "monitor/publish/Upload.h"
#include "platform/AtomicFile.h"
#include "publish/ftp/Peers.h"
#include "support/Loopback.h"

namespace cx {
namespace {

// Watches every process's command line while a run goes on: what it saw of
// pscp, and whether any command line held the password.
class tCommandLineWatch {
public:
    // The scanning thread starts at once and loops over /proc with no pause until Stop. The watch
    // must therefore be built before the run, so that it can see pscp while pscp is alive.
    explicit tCommandLineWatch(std::string secret) : m_secret(std::move(secret)) {
        m_thread = std::thread([this] {
            while (!m_stop) Scan();
        });
    }
    // Joining here keeps the thread from outliving m_secret and the flags it reads.
    ~tCommandLineWatch() { Stop(); }
    // Stop runs twice, once from the test and once from the destructor; joinable makes the second
    // call a no-op.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    bool SawPscp() const { return m_sawPscp; }
    bool SawSecret() const { return m_sawSecret; }

private:
    // One pass over every process. /proc/<pid>/cmdline holds the arguments separated by NUL bytes,
    // so find searches the whole argument list at once. Seeing "-pwfile" marks pscp as running,
    // because the upload starts pscp with that option.
    void Scan() {
        DIR* proc = opendir("/proc");
        if (proc == nullptr) return;
        while (dirent* entry = readdir(proc)) {
            // Only folders whose name starts with a digit are processes; entries such as "self"
            // and "." are skipped.
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
            // A process that ends while it is looked at is skipped.
            const std::optional<std::string> read =
                ReadWholeFile(std::string("/proc/") + entry->d_name + "/cmdline");
            if (!read) continue;
            const std::string& line = *read;
            if (line.find("-pwfile") != std::string::npos) m_sawPscp = true;
            if (line.find(m_secret) != std::string::npos) m_sawSecret = true;
        }
        closedir(proc);
    }
    std::string m_secret;
    // These are atomic because Scan writes them on the watch thread while the test thread reads
    // them, and the loop re-reads m_stop on every pass.
    std::atomic<bool> m_stop{false}, m_sawPscp{false}, m_sawSecret{false};
    std::thread m_thread;
};

// Upload host that keeps everything it is told. DebugEnabled returns true so that debug-level
// event lines are written too and can be checked with Has. m_lock guards the vectors because the
// upload reports from its own thread; the tests read the vectors directly only after the upload
// has ended.
class tEventHost : public IUploadHost {
public:
    bool DebugEnabled() const override { return true; }
    void WriteEvent(const std::string& line) override {
        std::lock_guard lock(m_lock);
        events.push_back(line);
    }
    void ShowStatus(const std::string& text) override {
        std::lock_guard lock(m_lock);
        statuses.push_back(text);
    }
    void SetUploadIcon(tUploadIcon) override {}
    void RepaintProgress() override {}
    void StoreCertFingerprint(const std::string&) override {}
    // True when any event line begins with start; rfind(start, 0) == 0 compares only at position
    // 0, so it is a prefix test.
    bool Has(const std::string& start) {
        std::lock_guard lock(m_lock);
        for (const std::string& e : events) {
            if (e.rfind(start, 0) == 0) return true;
        }
        return false;
    }
    std::vector<std::string> events, statuses;

private:
    std::mutex m_lock;
};

// One upload run by SCP through the control, as the monitor's tick starts it.
struct tScpRun {
    // The host is a member so the test can still read its events and statuses after the control,
    // which is local to the constructor, is gone.
    tEventHost host;
    std::string lightLeft, bannerLeft;
    // All the work happens in the constructor. It marks the light picture (false) and the banner
    // (true) as saved, runs one tick with the English messages, and polls every 5 ms until
    // Uploading turns false. Stop is called before the pending names are read.
    tScpRun(const tSettings& settings, const std::string& programDir, const std::string& imageDir,
            tScpTiming timing = {}) {
        tUploadControl control(host, {imageDir, programDir});
        control.SetScpTiming(timing);
        control.PictureSaved(false, "cxlight.png");
        control.PictureSaved(true, "cxwide.png");
        tMessages messages;
        messages.Load(std::filesystem::path(CALORIX_SOURCE_DIR) / "lang" / "English.lng");
        control.OnAutoConnectTick(settings, messages);
        while (control.Uploading()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.Stop();
        // An empty name means the picture counts as sent. A name that is left means the picture
        // stays pending for the next tick.
        lightLeft = control.Pending().Get(false).name;
        bannerLeft = control.Pending().Get(true).name;
    }
};

// SCP settings for the light picture only. With UploadBanner false, the banner stays pending after
// a successful run. Port and user reappear verbatim in pscp's arguments in the first test; the
// sshd tests replace the port and the path.
tSettings ScpSettings(const test::tTempDir& dir) {
    tSettings s;
    s.UploadType = 3;
    s.LocalPath = dir.Dir() + "pictures/";
    s.Host = "127.0.0.1";
    s.User = "cxscptest";
    s.FTPPass = "Scp-Pw$7x";
    s.Port = 2222;
    s.Path = "/remote/dir";
    s.UploadLight = true;
    s.UploadBanner = false;
    return s;
}

// A pscp of the test in the program directory: it writes down its
// arguments, its working folder and its password file, then waits for a
// kill when asked to.
class ScpWithFakePscp : public ::testing::Test {
protected:
    // Writes the two pictures and the script. The script prints one argument per line to args.txt;
    // for -pwfile it records the file's octal mode, its contents and its path. A hang marker makes
    // it sleep 30 s; a fail marker makes it print two lines to stderr and exit 1. Tests create the
    // markers before the run.
    void SetUp() override {
        m_dir.Write("pictures/cxlight.png", "light");
        m_dir.Write("pictures/cxwide.png", "banner");
        m_dir.Write("program/pscp",
                    "#!/bin/sh\n"
                    "out=\"$(dirname \"$0\")\"\n"
                    "printf '%s\\n' \"$@\" > \"$out/args.txt\"\n"
                    "pwd > \"$out/cwd.txt\"\n"
                    "while [ $# -gt 0 ]; do\n"
                    "  if [ \"$1\" = -pwfile ]; then stat -c %a \"$2\" > \"$out/mode.txt\";"
                    " cat \"$2\" > \"$out/pw.txt\"; echo \"$2\" > \"$out/pwfile.txt\"; fi\n"
                    "  shift\n"
                    "done\n"
                    "if [ -f \"$out/hang\" ]; then sleep 30; fi\n"
                    "if [ -f \"$out/fail\" ]; then echo 'Access denied' >&2;"
                    " echo 'FATAL ERROR: Configured password was not accepted' >&2; exit 1; fi\n"
                    "exit 0\n");
        // Without the execute bit the control could not start the script.
        chmod((m_dir / "program/pscp").c_str(), 0755);
    }
    // The folder holding the fake pscp, with a trailing slash; the first test shows that pscp runs
    // with this folder as its working folder.
    std::string ProgramDir() const { return m_dir.Dir() + "program/"; }
    test::tTempDir m_dir;
};

TEST_F(ScpWithFakePscp, CommandLineAndPasswordFileThenEveryNameSentIsCleared) {
    const tSettings settings = ScpSettings(m_dir);
    // The watch starts before the run and stops after it, so it covers pscp's whole life.
    tCommandLineWatch watch(settings.FTPPass);
    tScpRun run(settings, ProgramDir(), m_dir.Dir());
    watch.Stop();
    const std::string pwfile = m_dir.Read("program/pwfile.txt");
    ASSERT_FALSE(pwfile.empty());
    // pwfile as read ends with the newline added by echo, so in this expected text it also serves
    // as the line break before the picture's path.
    EXPECT_EQ(m_dir.Read("program/args.txt"),
              "-v\n-batch\n-P\n2222\n-pwfile\n" + pwfile + m_dir.Dir() +
                  "pictures/cxlight.png\ncxscptest@127.0.0.1:/remote/dir\n");
    EXPECT_EQ(m_dir.Read("program/cwd.txt"), (m_dir / "program").string() + "\n");
    // Mode 600 means only the owner can read the password file while pscp runs.
    EXPECT_EQ(m_dir.Read("program/mode.txt"), "600\n");
    EXPECT_EQ(m_dir.Read("program/pw.txt"), "Scp-Pw$7x\n");
    // Dropping that newline gives the real path. The password file must be gone once pscp has
    // ended.
    EXPECT_FALSE(std::filesystem::exists(pwfile.substr(0, pwfile.size() - 1)));
    // pscp ended in time with 0: what it was given counts as sent; the
    // banner, not marked for upload, stays pending.
    EXPECT_EQ(run.lightLeft, "");
    EXPECT_EQ(run.bannerLeft, "cxwide.png");
    EXPECT_TRUE(run.host.Has("Started with pid "));
    // Exactly two statuses: one when the upload starts and one when it ends.
    EXPECT_EQ(run.host.statuses, (std::vector<std::string>{"Uploading by SCP...", "Upload finished"}));
    EXPECT_FALSE(watch.SawSecret());
}

// A pscp that ended with an error code once counted as done: the names were
// cleared and the status said the upload had finished.
TEST_F(ScpWithFakePscp, AFailedCopyCountsForNothingAndSaysWhy) {
    // The fail marker makes the script write "Access denied" and then a FATAL ERROR line to
    // stderr, and exit 1.
    m_dir.Write("program/fail", "");
    tSettings settings = ScpSettings(m_dir);
    settings.UploadBanner = true;
    tScpRun run(settings, ProgramDir(), m_dir.Dir());
    EXPECT_EQ(run.lightLeft, "cxlight.png");
    EXPECT_EQ(run.bannerLeft, "cxwide.png");
    // The reason joins the exit code with the FATAL ERROR line only; the "Access denied" line
    // before it does not appear.
    const std::string why = "pscp exit code 1: FATAL ERROR: Configured password was not accepted";
    EXPECT_EQ(run.host.statuses.back(), "Upload failed (\"" + why + "\")");
    // The same reason is logged as an event line that starts with tue2.
    EXPECT_TRUE(run.host.Has("tue2 " + why));
}

TEST_F(ScpWithFakePscp, APscpThatRunsTooLongIsKilledAndNothingCounts) {
    m_dir.Write("program/hang", "");
    tSettings settings = ScpSettings(m_dir);
    settings.UploadBanner = true;
    tCommandLineWatch watch(settings.FTPPass);
    // This short timing makes the control give up on the sleeping script long before its 30 s end.
    tScpRun run(settings, ProgramDir(), m_dir.Dir(), tScpTiming{5, 100});
    watch.Stop();
    EXPECT_TRUE(watch.SawPscp());
    EXPECT_FALSE(watch.SawSecret());
    EXPECT_TRUE(run.host.Has("Killing process with handle "));
    EXPECT_TRUE(run.host.Has("Done."));
    EXPECT_EQ(run.lightLeft, "cxlight.png");
    EXPECT_EQ(run.bannerLeft, "cxwide.png");
    const std::string pwfile = m_dir.Read("program/pwfile.txt");
    // The password file is removed after a kill as well.
    EXPECT_FALSE(std::filesystem::exists(pwfile.substr(0, pwfile.size() - 1)));
    // The final status reads "Upload finished" even here; only the pending names show that nothing
    // was sent.
    EXPECT_EQ(run.host.statuses.back(), "Upload finished");
}

// Each case spoils one setting, and none may start pscp. A user or host starting with '-' would be
// read by pscp as an option, a line break would split the password file, and 70000 is above the
// highest TCP port, 65535.
TEST_F(ScpWithFakePscp, SettingsThatWouldBendTheCommandLineStartNothing) {
    const struct {
        const char* name;
        std::function<void(tSettings&)> spoil;
    } cases[] = {
        {"user_as_option", [](tSettings& s) { s.User = "-oProxyCommand=touch /tmp/x"; }},
        {"host_as_option", [](tSettings& s) { s.Host = "-P1"; }},
        {"line_break_in_password", [](tSettings& s) { s.FTPPass = "a\nb"; }},
        {"bad_port", [](tSettings& s) { s.Port = 70000; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tSettings settings = ScpSettings(m_dir);
        c.spoil(settings);
        tScpRun run(settings, ProgramDir(), m_dir.Dir());
        // args.txt exists only if the script ran. Since no case ever writes it, the shared folder
        // stays clean across iterations.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "program/args.txt"));
        EXPECT_TRUE(run.host.Has("SCP upload not started"));
        EXPECT_EQ(run.lightLeft, "cxlight.png");
    }
}

// ---------------------------------------------------------------- a real sshd

int Shell(const std::string& command) {
    // Runs the command through /bin/sh; callers compare the raw status only with 0.
    return std::system(command.c_str());
}

// An sshd of the test on a loopback port with its own host key and a
// temporary user with a password, and PuTTY's host-key cache of a HOME of
// the test holding that key (pscp in batch mode takes no unknown key).
class ScpWithSshd : public ::testing::Test {
protected:
    // Decides once for the whole suite whether the real sshd can run; SetUp then skips every test
    // with s_reason. Root is needed for useradd, chpasswd and an sshd that logs users in.
    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            s_reason = "starting sshd with a user of its own needs root";
        } else if (access("/usr/sbin/sshd", X_OK) != 0 || FindPscp("").empty()) {
            s_reason = "sshd or pscp is missing (openssh-server, putty-tools)";
        } else {
            // tPeer does all its setup in its constructor and reports through ok and reason. A
            // failed peer is deleted at once, so its destructor stops sshd and restores HOME.
            s_peer = new tPeer();
            if (!s_peer->ok) {
                s_reason = s_peer->reason;
                delete s_peer;
                s_peer = nullptr;
            }
        }
    }
    static void TearDownTestSuite() {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override {
        if (s_peer == nullptr) GTEST_SKIP() << s_reason;
    }

    struct tPeer {
        test::tTempDir dir;
        test::tPeerProcess sshd;
        const int port = test::FreePort();
        bool ok = false, userMade = false;
        std::string reason;
        // This member initialises before the constructor body runs, so it saves HOME before the
        // body replaces it. An unset HOME is saved as empty, and the destructor then leaves HOME
        // at the test's value.
        std::string oldHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
        tPeer() {
            const std::string d = dir.Path().string();
            // 0755 lets the test user and sshd pass through the temporary folder to target.
            chmod(d.c_str(), 0755);
            // The user is made, and later deleted, only if it does not already exist. -M creates
            // no home folder; the home is set to target, which is created below.
            if (getpwnam("cxscptest") == nullptr) {
                userMade = Shell("useradd -M -N -s /bin/sh -d " + d + "/target cxscptest") == 0;
            }
            // The password is set in every case, so an already existing user also gets the test
            // password.
            if (Shell("echo 'cxscptest:Scp-Pw$7x' | chpasswd") != 0) {
                reason = "cannot set the test user's password";
                return;
            }
            std::filesystem::create_directories(dir / "target");
            Shell("chown cxscptest " + d + "/target");
            // OpenSSH's sshd expects /run/sshd to exist.
            std::filesystem::create_directories("/run/sshd");
            if (Shell("ssh-keygen -q -t rsa -b 2048 -N '' -f " + d + "/hostkey") != 0) {
                reason = "ssh-keygen failed";
                return;
            }
            // Only password logins for the test user are allowed, with PAM off. StrictModes no
            // skips sshd's ownership and mode checks on the user's files. The built-in sftp
            // subsystem lets pscp use SFTP.
            dir.Write("sshd_config", "Port " + std::to_string(port) +
                                         "\nListenAddress 127.0.0.1\nHostKey " + d +
                                         "/hostkey\nPidFile " + d +
                                         "/sshd.pid\nPasswordAuthentication yes\n"
                                         "KbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                                         "UsePAM no\nPermitRootLogin no\nStrictModes no\n"
                                         "AllowUsers cxscptest\nSubsystem sftp internal-sftp\n");
            // PuTTY's cache line of an RSA key: "rsa2@port:host 0xE,0xN".
            std::filesystem::create_directories(dir / "home/.putty");
            // Python reads the public key and prints its exponent and modulus in hex in PuTTY's
            // cache format. key is only a flag: "ok" when the shell command exited 0. This needs
            // python3 with the cryptography package.
            const std::string key = Shell("/usr/bin/python3 -c \"from cryptography.hazmat.primitives."
                                          "serialization import load_ssh_public_key as l; "
                                          "n=l(open('" + d + "/hostkey.pub','rb').read()).public_numbers(); "
                                          "print('rsa2@" + std::to_string(port) +
                                          ":127.0.0.1 0x%x,0x%x'%(n.e,n.n))\" > " + d +
                                          "/home/.putty/sshhostkeys") == 0
                                        ? "ok"
                                        : "";
            if (key.empty()) {
                reason = "cannot write PuTTY's host-key cache";
                return;
            }
            // The new HOME applies to the whole process, so any pscp started by the control finds
            // .putty/sshhostkeys there.
            setenv("HOME", (d + "/home").c_str(), 1);
            // -D keeps sshd in the foreground and -e sends its log to stderr, which goes to
            // sshd.log; the log is quoted if sshd never listens.
            if (!sshd.Start({"/usr/sbin/sshd", "-D", "-e", "-f", d + "/sshd_config"}, nullptr,
                            false, d + "/sshd.log")) {
                reason = "cannot start sshd";
                return;
            }
            ok = sshd.WaitUntilListening(port);
            if (!ok) reason = "sshd does not listen: " + dir.Read("sshd.log");
        }
        // Stops sshd before deleting the user it serves.
        ~tPeer() {
            sshd.Stop();
            if (!oldHome.empty()) setenv("HOME", oldHome.c_str(), 1);
            if (userMade) Shell("userdel cxscptest");
        }
    };
    static inline tPeer* s_peer = nullptr;
    static inline std::string s_reason;
};

// A real copy of both pictures into target. With no program folder given, the run uses an
// installed pscp.
TEST_F(ScpWithSshd, PscpCopiesBothPicturesWithThePasswordNeverOnACommandLine) {
    test::tTempDir local;
    local.Write("pictures/cxlight.png", "light by scp");
    local.Write("pictures/cxwide.png", "banner by scp");
    tSettings settings = ScpSettings(local);
    settings.Port = s_peer->port;
    settings.UploadBanner = true;
    settings.Path = (s_peer->dir / "target").string();
    tCommandLineWatch watch(settings.FTPPass);
    tScpRun run(settings, "", local.Dir());
    watch.Stop();
    EXPECT_EQ(s_peer->dir.Read("target/cxlight.png"), "light by scp");
    EXPECT_EQ(s_peer->dir.Read("target/cxwide.png"), "banner by scp");
    EXPECT_EQ(run.lightLeft, "");
    EXPECT_EQ(run.bannerLeft, "");
    // pscp's exit code is logged on success too.
    EXPECT_TRUE(run.host.Has("pscp exit code 0"));
    EXPECT_FALSE(watch.SawSecret());
    // No event line, debug lines included, may contain the password.
    for (const std::string& line : run.host.events) {
        EXPECT_EQ(line.find(settings.FTPPass), std::string::npos) << line;
    }
}

// A wrong password and an unknown host key end pscp with 1: both once
// counted as done. They stay pending, say why (for the key: how to accept
// it) and the next tick sends them.
TEST_F(ScpWithSshd, AFailedCopyStaysPendingAndTheNextTickSendsIt) {
    // One control serves three ticks, so the light picture's pending state carries from tick to
    // tick.
    test::tTempDir local;
    local.Write("pictures/cxlight.png", "light, second try");
    tSettings settings = ScpSettings(local);
    settings.Port = s_peer->port;
    settings.Path = (s_peer->dir / "target/retry").string();
    std::filesystem::create_directories(settings.Path);
    // The retry folder belongs to the test user so the copy can write there.
    Shell("chown cxscptest " + settings.Path);
    settings.AutoConnect = true;
    tMessages messages;
    messages.Load(std::filesystem::path(CALORIX_SOURCE_DIR) / "lang" / "English.lng");
    tEventHost host;
    tUploadControl control(host, {local.Dir(), ""});
    control.PictureSaved(false, "cxlight.png");
    // Clears the statuses, runs one tick, waits for the upload to end, and returns the last
    // status, or an empty string if there was none.
    auto tick = [&](const tSettings& s) {
        host.statuses.clear();
        control.OnAutoConnectTick(s, messages);
        while (control.Uploading()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return host.statuses.empty() ? std::string() : host.statuses.back();
    };

    tSettings wrongPassword = settings;
    wrongPassword.FTPPass = "not-the-password";
    std::string status = tick(wrongPassword);
    EXPECT_EQ(status.rfind("Upload failed (\"pscp exit code 1", 0), 0) << status;
    EXPECT_EQ(control.Pending().Get(false).name, "cxlight.png");

    // A HOME whose PuTTY knows no host key.
    test::tTempDir strangerHome;
    // HOME here is the test home that tPeer set. It is restored right after this tick, so the
    // third tick knows the host key again.
    const std::string home = getenv("HOME");
    setenv("HOME", strangerHome.Path().c_str(), 1);
    status = tick(settings);
    setenv("HOME", home.c_str(), 1);
    // The hint names the exact pscp -ls command, with port, user, host and path, that stores the
    // key once it is accepted by hand.
    EXPECT_NE(status.find("accept it once by running \"pscp -P " + std::to_string(s_peer->port) +
                          " -ls cxscptest@127.0.0.1:" + settings.Path + "\" by hand"),
              std::string::npos)
        << status;
    EXPECT_EQ(control.Pending().Get(false).name, "cxlight.png");
    EXPECT_FALSE(std::filesystem::exists(s_peer->dir / "target/retry/cxlight.png"));

    // Right password and a known key: the picture still pending from the two failed ticks is sent
    // now.
    status = tick(settings);
    EXPECT_EQ(status, "Upload finished");
    EXPECT_EQ(control.Pending().Get(false).name, "");
    EXPECT_EQ(s_peer->dir.Read("target/retry/cxlight.png"), "light, second try");
    control.Stop();
}

}  // namespace
}  // namespace cx
