/*
 * Tests for saving settings to the client, display and server INI files through SaveSettings and
 * SaveChangedSettings. Each test builds a fixture holding the settings folder and a context,
 * writes starting files, loads them, saves, and then checks the resulting bytes, keys or file
 * modes. NonDefault supplies a value where every saved field is away from its default, so a lost
 * or swapped key shows up as a difference after loading. The write-back tests take a snapshot
 * right after loading, edit the files by hand, and then check that only the program's own changes
 * are merged in.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "SettingsFixture.h"
#include "support/PeerKeeper.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

// Every field that SaveSettings writes, away from its default.
tSettings NonDefault() {
    tSettings s;
    // Ten slots each for temperatures, voltages and fans; names carry non-ASCII bytes and an "="
    // so the round trip covers both in values.
    for (size_t n = 0; n < 10; ++n) {
        s.nameT[n] = "Temp " + std::to_string(n) + " \xC2\xB0";
        s.nameV[n] = "Volt" + std::to_string(n);
        s.nameF[n] = "Fan=" + std::to_string(n);
        s.visT[n] = 2;
        s.visV[n] = 1;
        s.visF[n] = true;
        // Colours scale with the slot, for example 0x010101 for index 0 and 0x0A0A0A for index 9,
        // so two slots swapped on load would not compare equal.
        s.colT[n] = 0x010101 * (n + 1);
        s.colV[n] = 0x020202 * (n + 1);
        s.colF[n] = 0x030303 * (n + 1);
        s.boldT[n] = s.boldV[n] = s.boldF[n] = false;
    }
    for (size_t n = 0; n < kCpuSlots; ++n) {
        s.nameCPU[n] = "cpu" + std::to_string(n);
        s.visCPU[n] = false;
        s.nameNet[n] = "eth" + std::to_string(n);
        // Index 3, for example, gives "00:11:22:33:44:53".
        s.macNet[n] = "00:11:22:33:44:5" + std::to_string(n);
        s.visNet[n] = false;
        s.colCPU[n] = 0x111111 + n;
        s.boldCPU[n] = false;
        s.colRNet[n] = 0x222222 + n;
        s.colSNet[n] = 0x333333 + n;
    }
    for (size_t n = 0; n < kDiskSlots; ++n) {
        s.driveDisk[n] = "/mnt/d" + std::to_string(n);
        s.visDisk[n] = false;
        s.enalDisk[n] = true;
        // 5000000000 is above 2^32, so the round trip also checks that the disk alert limit keeps
        // 64 bits.
        s.alertDisk[n] = 5000000000LL + static_cast<int64_t>(n);
        s.colDisk[n] = 0x444444 + n;
    }
    for (size_t n = 0; n < 10; ++n) {
        // Slot 1 keeps following its sensor; slot 2 has its limits switched off.
        if (n > 0) s.warnT[n] = n == 1 ? 0 : 60 + static_cast<int32_t>(n);
        // Index 0 keeps its default, so a temperature limit key that is absent is also covered;
        // index 3 gives a warning at 63 and a critical limit at 93.
        if (n > 0) s.critT[n] = n == 1 ? 0 : 90 + static_cast<int32_t>(n);
        s.minF[n] = 300 + static_cast<int32_t>(n);
        // The critical flag alternates, true on even indices.
        s.critF[n] = n % 2 == 0;
    }
    s.warnBat = 12;
    s.AlarmReadings = 5;
    s.AlarmHysteresis = 4;
    s.AlarmNotify = false;
    // Spaces and embedded quotes check that the command is stored and read back verbatim.
    s.AlarmCommand = "/usr/local/bin/on-alarm --loud \"a b\"";
    s.EmergencyActive = true;
    s.EmergencyDelay = 90;
    s.TAutoStats = s.TAutoBanner = s.FAuto = s.MemAuto = s.NetAuto = s.NetLog = false;
    s.NetSep = true;
    s.Page = 0;
    s.visMem = 2;
    s.visCache = 0;
    s.visBat = false;
    s.Light = "l.gif";
    s.SaveLight = s.UploadLight = false;
    s.MiniLight = true;
    s.Banner = "b.gif";
    s.SaveBanner = s.UploadBanner = true;
    s.SpanBanner = 12.5;
    s.SpanStats = 0.25;
    s.EmergencySuspend = true;
    s.POBeep = false;
    s.ReadTemp = 5000;
    s.LocalPath = "/srv/pictures/";
    s.AutoConnect = s.ShowWarning = s.CheckForUpdate = s.CheckForUpdateSpeedFan = false;
    s.Mini = true;
    s.LangFile = "Deutsch.lng";
    s.German = true;
    s.AutostartSpeedFan = false;
    s.Debug = true;
    s.SaveLog = s.KeepMemoryLow = s.IgnoreNonsense = s.ShowOfflineTime = false;
    s.AcceptZeroValue = s.TimeInUTC = true;
    s.OnTopLBT = s.DisplayDateTime = s.DisplayHint = false;
    s.IncludeStaticData = s.TimeStampMail = s.Beta = true;
    // Every listed source flag is switched off through a pointer to it; ReadAquaero is set
    // separately below.
    for (bool* source :
         {&s.ReadCPUCooL,      &s.ReadCPUID,     &s.ReadVCool,   &s.ReadHMonitor, &s.ReadSpeedFan,
          &s.ReadAtiTool,      &s.ReadRivaTuner, &s.ReadMBM5190, &s.ReadMBM5107,  &s.ReadMBM509x,
          &s.ReadMobileMeter,  &s.ReadFreq,      &s.ReadCPU,     &s.ReadNet,      &s.ReadDisk,
          &s.ReadMem,          &s.ReadUpTime,    &s.ReadSETI,    &s.ReadBat,      &s.ReadEverest,
          &s.ReadATITrayTools, &s.ReadCoreTemp,  &s.ReadHwmon}) {
        *source = false;
    }
    s.ReadAquaero = true;
    s.colMemPage = 1;
    s.colMem = 2;
    s.colMemCache = 3;
    s.colBat = 4;
    s.colUser = 5;
    s.visCPUFreq = true;
    s.visUser = false;
    s.MemFree = s.DisksFree = true;
    s.Celsius = false;
    s.TMinStats = 1000;
    s.TMaxStats = 9000;
    // Negative, to cover a sign in the stored value.
    s.TMinBanner = -500;
    s.TMaxBanner = 7000;
    s.FMin = 500;
    s.FMax = 9000;
    s.MemMin = 1024;
    // 8192 * 1024 = 8388608.
    s.MemMax = 8192 * 1024;
    s.NetMax = 100;
    // Fractional values check that the decimal part survives.
    s.DiskMin = 1.5;
    s.DiskMax = 123456.75;
    s.THeight = 130;
    s.VHeight = 41;
    s.FHeight = 42;
    s.MemHeight = 61;
    s.NetHeight = 81;
    s.BatHeight = 43;
    s.CPUHeight = 62;
    s.StatsWidth = 1000;
    s.BannerWidth = 2000;
    s.cBack = 6;
    s.cBorder = 7;
    s.cBorder2 = 8;
    s.cInfo = 9;
    s.cFreq = 10;
    s.cScBack = 11;
    s.cScBorder = 12;
    s.cScBorder2 = 13;
    s.cScGrid = 14;
    s.cScDesc = 15;
    s.LightAlpha = 200;
    s.Alpha = 0.75;
    s.BitDisplay = s.OnTop = s.HideOnClose = true;
    s.HTTPServerActive = true;
    s.HTTPServerPort = 8080;
    s.ThermalZones = s.ForceACPI = s.QPCFix = true;
    s.Host = "ftp.example";
    s.User = "me";
    // A password with non-ASCII bytes; it is compared after loading below.
    s.FTPPass = "p\xC3\xA4ss";
    s.Port = 2121;
    s.Passive = false;
    s.UseTLS = 3;
    s.UploadType = 3;
    s.Path = "/www/";
    s.SMTPHost = "mail";
    s.SMTPUser = "mailer";
    s.SMTPPass = "smtp";
    s.SMTPPort = 587;
    s.SMTPAuth = true;
    s.ProxyHost = "proxy";
    s.ProxyUser = "pu";
    s.ProxyPort = 3128;
    s.FTPProxyPass = "pp";
    s.ProxyType = 4;
    s.HTTPProxyHost = "web";
    s.HTTPProxyUser = "wu";
    s.HTTPProxyPass = "wp";
    s.HTTPProxyPort = 8081;
    s.HTTPProxyAuth = true;
    s.Autostart = true;
    s.HibernateAllowed = s.SuspendAllowed = true;
    return s;
}

TEST(SettingsSave, EverySavedKeyReadsBack) {
    test::tSettingsFixture f;
    // Both power capabilities are switched on in the fixture, alongside the HibernateAllowed and
    // SuspendAllowed flags that NonDefault sets.
    f.power.capabilities = {true, true};
    const tSettings saved = NonDefault();
    EXPECT_TRUE(SaveSettings(saved, false, f.context).AllWritten());
    tSettings loaded = f.Load();
    // operator== covers the whole struct; the EXPECT_EQ lines below only narrow down a failure.
    EXPECT_TRUE(loaded == saved);
    // Show the first fields that differ when the comparison fails.
    EXPECT_EQ(loaded.nameT, saved.nameT);
    EXPECT_EQ(loaded.colT, saved.colT);
    EXPECT_EQ(loaded.FTPPass, saved.FTPPass);
    EXPECT_EQ(loaded.Alpha, saved.Alpha);

    const tIniFile client = f.Ini(kClientIni);
    // Fixed values the save writes to the client file, checked here because they are not fields of
    // tSettings.
    EXPECT_EQ(client.ReadInteger("Light", "LightTime", 0), 600000);
    EXPECT_EQ(client.ReadInteger("Banner", "BannerTime", 0), 900000);
    // A fraction is written with a decimal comma: 0.25 becomes "0,25".
    EXPECT_EQ(client.ReadString("Stats", "SpanStats", ""), "0,25");
    EXPECT_EQ(client.ReadString("Debug", "Debug", ""), "1");
    // Lines end in CRLF, so a stored plain SMTP password "smtp" would appear as "smtp\r".
    EXPECT_EQ(f.ReadFile(kServerIni).find("smtp\r"), std::string::npos) << "no plain password";
    // Keys that only the monitor or the user write are not written.
    for (const char* key :
         {"upRecTime", "UpdateCheck", "AquaeroPath", "BOINCPath", "SpeedFanParams"}) {
        // A fresh save must not create these Misc keys.
        EXPECT_FALSE(client.ValueExists("Misc", key)) << key;
    }
    EXPECT_FALSE(f.Ini(kDisplayIni).ValueExists("Misc", "ClickThrough"));
    EXPECT_FALSE(f.Ini(kDisplayIni).ValueExists("Net", "NetMin"));
}

TEST(SettingsSave, TemperatureLimitsThatFollowTheirSensorStayAbsent) {
    test::tSettingsFixture f;
    // Keys are numbered from 1: warnT2 is warnT[1] and critT3 is critT[2].
    f.WriteFile(kClientIni, "[Temperatures]\r\nwarnT2=0\r\ncritT3=95\r\n");
    tSettings settings = f.Load();
    // warnT1 is absent from the file, so index 0 loads as kLimitFromSensor.
    EXPECT_EQ(settings.warnT[0], kLimitFromSensor);
    EXPECT_EQ(settings.warnT[1], 0);
    EXPECT_EQ(settings.critT[2], 95);
    ASSERT_TRUE(SaveSettings(settings, false, f.context).client);
    const tIniFile client = f.Ini(kClientIni);
    // An index that loaded as kLimitFromSensor is saved by leaving its key out.
    EXPECT_FALSE(client.ValueExists("Temperatures", "warnT1"));
    EXPECT_EQ(client.ReadString("Temperatures", "warnT2", ""), "0");
    EXPECT_EQ(client.ReadString("Temperatures", "critT3", ""), "95");
    // Switching a slot back to its sensor's limit removes its key.
    settings.critT[2] = kLimitFromSensor;
    ASSERT_TRUE(SaveSettings(settings, false, f.context).client);
    EXPECT_FALSE(f.Ini(kClientIni).ValueExists("Temperatures", "critT3"));
}

TEST(SettingsSave, UnknownKeysAndOrderSectionsSurvive) {
    test::tSettingsFixture f;
    // Order sections written by hand must stay byte for byte, including their blank lines.
    const std::string order =
        "[OrderSpeedFan]\r\nT1=3\r\nF2=4\r\n\r\n[OrderAquaero]\r\nT1=Water\r\n\r\n";
    const std::string client = "; written by hand\r\n" + order +
                               "[Misc]\r\nReadTemp=1000\r\nLeft=12\r\nupRecTime=99\r\n"
                               "Unknown=kept as it is \r\n\r\n[Plugins]\r\nx=\xB0old\r\n";
    f.WriteFile(kClientIni, client);
    f.WriteFile(kDisplayIni, "[Misc]\r\nClickThrough=1\r\n[Mine]\r\na=b\r\n");
    f.WriteFile(kServerIni, "[FTP]\r\nPassiveUseControlHost=0\r\n[Extra]\r\nk=v\r\n");
    tSettings settings = f.Load();
    ASSERT_TRUE(SaveSettings(settings, false, f.context).AllWritten());

    const std::string after = f.ReadFile(kClientIni);
    // rfind with position 0 tests for a prefix: the hand-written comment and the order sections
    // still open the file.
    EXPECT_EQ(after.rfind("; written by hand\r\n" + order, 0), 0u) << after;
    for (const char* line : {"Left=12\r\n", "upRecTime=99\r\n", "Unknown=kept as it is \r\n",
                             "[Plugins]\r\nx=\xB0old\r\n", "ReadTemp=1000\r\n"}) {
        EXPECT_NE(after.find(line), std::string::npos) << line;
    }
    EXPECT_NE(f.ReadFile(kDisplayIni).find("ClickThrough=1\r\n"), std::string::npos);
    EXPECT_NE(f.ReadFile(kDisplayIni).find("[Mine]\r\na=b\r\n"), std::string::npos);
    EXPECT_NE(f.ReadFile(kServerIni).find("PassiveUseControlHost=0\r\n"), std::string::npos);
    EXPECT_NE(f.ReadFile(kServerIni).find("[Extra]\r\nk=v\r\n"), std::string::npos);

    // A second save changes nothing more.
    ASSERT_TRUE(SaveSettings(f.Load(), false, f.context).AllWritten());
    // A save of the reloaded settings reproduces the same bytes, so saving again has no drift.
    EXPECT_EQ(f.ReadFile(kClientIni), after);
}

// The server certificate's fingerprint is the monitor's to store: a save by
// the options editor, which read the file before the monitor stored it, must
// not put back the empty value it read.
TEST(SettingsSave, CertFingerprintIsReadButNeverWrittenBack) {
    test::tSettingsFixture f;
    const std::string fingerprint = "0A:1B:2C";
    f.WriteFile(kServerIni, "[FTP]\r\nHost=h\r\nCertFingerprint=" + fingerprint + "\r\n");
    tSettings settings = f.Load();
    EXPECT_EQ(settings.CertFingerprint, fingerprint);
    // Clearing the field stands for an editor that read the file before the fingerprint was
    // stored.
    settings.CertFingerprint.clear();
    ASSERT_TRUE(SaveSettings(settings, false, f.context).AllWritten());
    // The save leaves the stored key as it is instead of writing the cleared value.
    EXPECT_NE(f.ReadFile(kServerIni).find("CertFingerprint=" + fingerprint + "\r\n"),
              std::string::npos);
}

// Editors that save UTF-8 put a byte-order mark in front of the first section.
TEST(SettingsSave, ByteOrderMarkHidesNoSectionAndIsKept) {
    test::tSettingsFixture f;
    const std::string mark = "\xEF\xBB\xBF";
    f.WriteFile(kClientIni,
                mark + "[Temperatures]\r\nnameT1=CPU\r\nvisT2=0\r\n[Misc]\r\nLeft=3\r\n");
    tSettings settings = f.Load();
    EXPECT_EQ(settings.nameT[0], "CPU");
    EXPECT_EQ(settings.visT[1], 0);

    // A key new to the file must go into the existing section behind the mark.
    settings.nameT[1] = "Board";
    ASSERT_TRUE(SaveSettings(settings, false, f.context).client);
    const std::string after = f.ReadFile(kClientIni);
    // The mark and the original lines keep their place at the start of the file.
    EXPECT_EQ(after.rfind(mark + "[Temperatures]\r\nnameT1=CPU\r\nvisT2=0\r\n", 0), 0u) << after;
    // A single [Temperatures] header: the mark did not hide the first section and lead to a second
    // one being appended.
    EXPECT_EQ(after.find("[Temperatures]"), after.rfind("[Temperatures]")) << after;
    // The search starts at offset 1, so only the leading mark is allowed.
    EXPECT_EQ(after.find(mark, 1), std::string::npos) << "one mark";
    EXPECT_EQ(f.Load().nameT[1], "Board");
}

TEST(SettingsSave, NetHeightMovesToNet) {
    test::tSettingsFixture f;
    f.WriteFile(kDisplayIni, "[Memory]\r\nMemHeight=70\r\nNetHeight=95\r\n");
    ASSERT_TRUE(SaveSettings(f.Load(), false, f.context).display);
    const tIniFile display = f.Ini(kDisplayIni);
    // NetHeight found under [Memory] is removed there and written under [Net], while MemHeight
    // stays.
    EXPECT_FALSE(display.ValueExists("Memory", "NetHeight"));
    EXPECT_EQ(display.ReadInteger("Net", "NetHeight", 0), 95);
    EXPECT_EQ(display.ReadInteger("Memory", "MemHeight", 0), 70);
}

TEST(SettingsSave, UnitsAreRoundedToEvenOnSave) {
    test::tSettingsFixture f;
    tSettings settings = f.Load();
    // Temperatures are held in hundredths of a degree and saved as whole degrees, rounding halves
    // to even.
    settings.TMinStats = 1550;    // 15.5 degrees
    settings.TMaxStats = 1450;    // 14.5
    settings.TMinBanner = -1250;  // -12.5
    settings.TMaxBanner = 1651;
    // Memory is held in units of 1024, so 1536 is 1.5 and 2560 is 2.5 before rounding.
    settings.MemMin = 1536;  // 1.5 MB
    settings.MemMax = 2560;  // 2.5 MB
    ASSERT_TRUE(SaveSettings(settings, false, f.context).display);
    const tIniFile display = f.Ini(kDisplayIni);
    // 15.5 rounds up to 16, 14.5 down to 14, -12.5 to -12, and 16.51 up to 17.
    EXPECT_EQ(display.ReadInteger("Temperatures", "TMinStats", 0), 16);
    EXPECT_EQ(display.ReadInteger("Temperatures", "TMaxStats", 0), 14);
    EXPECT_EQ(display.ReadInteger("Temperatures", "TMinBanner", 0), -12);
    EXPECT_EQ(display.ReadInteger("Temperatures", "TMaxBanner", 0), 17);
    // 1.5 and 2.5 both round to the even value 2.
    EXPECT_EQ(display.ReadInteger("Memory", "MemMin", 0), 2);
    EXPECT_EQ(display.ReadInteger("Memory", "MemMax", 0), 2);
}

TEST(SettingsSave, ServerFileIsPrivate) {
    test::tSettingsFixture f;
    const fs::path server = f.dir / "settings" / std::string(kServerIni);
    auto mode = [&] {
        struct stat info {};
        EXPECT_EQ(stat(server.c_str(), &info), 0);
        // Only the permission bits are kept, so file-type bits do not affect the comparison.
        return info.st_mode & 0777;
    };
    ASSERT_TRUE(SaveSettings(f.Load(), false, f.context).server);
    EXPECT_EQ(mode(), 0600u) << "a new file";
    // Loosen the mode by hand to check that a rewrite restores 0600.
    chmod(server.c_str(), 0644);
    ASSERT_TRUE(SaveSettings(f.Load(), false, f.context).server);
    EXPECT_EQ(mode(), 0600u) << "an existing file is tightened";
}

// A save that runs out of space part-way leaves each file as it was.
TEST(SettingsSave, FailedSaveLeavesThePreviousFilesIntact) {
    test::tSettingsFixture f;
    const std::string client = "[Misc]\r\nReadTemp=1000\r\n[OrderAIDA]\r\nT1=2\r\n";
    const std::string display = "[Misc]\r\nAlpha=0,5\r\n";
    const std::string server = "[FTP]\r\nHost=h\r\n";
    f.WriteFile(kClientIni, client);
    f.WriteFile(kDisplayIni, display);
    f.WriteFile(kServerIni, server);
    tSettings settings = f.Load();
    settings.ReadTemp = 2000;

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::DieWithTestProgram();
        // Files may grow to 200 bytes only: every rewrite of the settings is larger.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        tSaveResult result = SaveSettings(settings, false, f.context);
        // The child exits with 0 only if all three results report failure.
        _exit(result.client || result.display || result.server ? 1 : 0);
    }
    int status = 0;
    // The limit was set in the child, so the parent's checks below are not restricted by it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "every save reported its failure";
    EXPECT_EQ(f.ReadFile(kClientIni), client);
    EXPECT_EQ(f.ReadFile(kDisplayIni), display);
    EXPECT_EQ(f.ReadFile(kServerIni), server);
    size_t files = 0;
    // Exactly three entries means no temporary file was left in the settings folder.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.dir / "settings")) ++files;
    EXPECT_EQ(files, 3u) << "no temporary file is left behind";
}

TEST(SettingsSave, AutostartEntryFollowsTheFlag) {
    test::tSettingsFixture f;
    tSettings settings = f.Load();
    settings.Autostart = true;
    SaveSettings(settings, false, f.context);
    // Turning the flag on writes a desktop entry that names the program in the context's program
    // directory.
    const std::string entry = f.dir.Read("user-autostart/calorix.desktop");
    EXPECT_NE(entry.find(f.context.programDirectory + "calorix"), std::string::npos) << entry;
    // Loading reports the flag as on again.
    EXPECT_TRUE(f.Load().Autostart);

    settings.Autostart = false;
    SaveSettings(settings, false, f.context);
    // Turning it off removes the entry.
    EXPECT_FALSE(fs::exists(f.dir / "user-autostart/calorix.desktop"));
    EXPECT_FALSE(fs::exists(f.dir / "xdg-autostart/calorix.desktop")) << "a user's switch";
}

TEST(SettingsSave, NotifiesTheMonitorWindow) {
    test::tSettingsFixture f;
    std::vector<tWindowMessage> received;
    // The listener registers under the monitor's window class in the fixture's bus folder and
    // records every message it receives.
    tWindowListener monitor(
        std::string(kMonitorWindowClass),
        [&](const tWindowMessage& message) {
            received.push_back(message);
            return 0;
        },
        f.bus.Folder());
    ASSERT_TRUE(monitor.IsListening());

    SaveSettings(f.Load(), false, f.context);
    // With notifyMonitor false nothing is queued, so there is nothing to process.
    EXPECT_EQ(monitor.ProcessPending(), 0) << "no notice without notifyMonitor";

    SaveSettings(f.Load(), true, f.context);
    ASSERT_TRUE(monitor.WaitAndProcess(std::chrono::seconds(10)));
    ASSERT_EQ(received.size(), 1u);
    // Exactly one message, with both parameters zero.
    EXPECT_EQ(received[0].msg, 1026u);
    EXPECT_EQ(received[0].wParam, 0u);
    EXPECT_EQ(received[0].lParam, 0);
}

TEST(SettingsSave, NoMonitorWindowIsNoFailure) {
    test::tSettingsFixture f;
    // The notice has no receiver here, and the save still reports every file written.
    EXPECT_TRUE(SaveSettings(f.Load(), true, f.context).AllWritten());
}

// A running program writes back only what it changed itself: hand edits
// made meanwhile stay, whichever key they touch, and a file it changed
// nothing in keeps its bytes.
TEST(SettingsWriteBack, HandEditsMadeWhileRunningSurvive) {
    test::tSettingsFixture f;
    // LF-only line endings, to check that files the program does not change keep their form.
    f.WriteFile(kClientIni, "[Misc]\nAutoConnect=1\nUpRecTime=5\n");
    f.WriteFile(kDisplayIni,
                "[Misc]\r\nHTTPServerActive=01\r\n[Temperatures]\r\nTMinBanner=15\r\n");
    f.WriteFile(kServerIni, "[FTP]\nHost=ftp.example.org\n");
    tSettings settings = f.Load();
    // The snapshot records the state as loaded; SaveChangedSettings compares against it to find
    // what the program changed.
    tSettingsSnapshot snapshot = TakeSettingsSnapshot(settings, f.context);

    // While it runs: the user adds an alarm and a port and answers the menu's
    // switch in the file; the program turns that switch and the banner's scale.
    f.WriteFile(kClientIni, "[Misc]\nAutoConnect=1\nUpRecTime=5\n[Temperatures]\nwarnT1=80\n");
    f.WriteFile(kDisplayIni,
                "[Misc]\r\nHTTPServerActive=01\r\nHTTPServerPort=8081\r\n[Temperatures]\r\n"
                "TMinBanner=20\r\n");
    settings.AutoConnect = false;
    // 1000 and 9000 hundredths are 10 and 90 degrees.
    settings.TMinBanner = 1000;
    settings.TMaxBanner = 9000;
    const tSaveResult result = SaveChangedSettings(settings, snapshot, f.context);
    EXPECT_TRUE(result.AllWritten());

    const tIniFile client = f.Ini(kClientIni);
    EXPECT_EQ(client.ReadString("Temperatures", "warnT1", ""), "80");
    EXPECT_EQ(client.ReadString("Misc", "AutoConnect", ""), "0");
    // The Misc section keeps just its two keys: unchanged fields are not added.
    EXPECT_EQ(client.ReadSection("Misc"), (std::vector<std::string>{"AutoConnect", "UpRecTime"}))
        << "no key nobody changed is added";
    const tIniFile display = f.Ini(kDisplayIni);
    EXPECT_EQ(display.ReadString("Misc", "HTTPServerPort", ""), "8081");
    EXPECT_EQ(display.ReadString("Misc", "HTTPServerActive", ""), "01") << "the user's own form";
    // The program changed TMinBanner, but the value edited in the file meanwhile is kept.
    EXPECT_EQ(display.ReadString("Temperatures", "TMinBanner", ""), "20") << "edited meanwhile";
    // 9000 hundredths is written as 90.
    EXPECT_EQ(display.ReadString("Temperatures", "TMaxBanner", ""), "90");
    // No field stored in the server file changed, so its bytes stay, LF endings included.
    EXPECT_EQ(f.ReadFile(kServerIni), "[FTP]\nHost=ftp.example.org\n") << "not rewritten";
    EXPECT_EQ(f.Load().warnT[0], 80);

    // Nothing changed since: nothing is written, even over a newer edit.
    f.WriteFile(kClientIni, "[Misc]\nAutoConnect=1\n");
    EXPECT_TRUE(SaveChangedSettings(settings, snapshot, f.context).AllWritten());
    // The newer hand edit stays byte for byte; AutoConnect is not written back as 0.
    EXPECT_EQ(f.ReadFile(kClientIni), "[Misc]\nAutoConnect=1\n");
}

TEST(SettingsWriteBack, FilesThatWereMissingAreWrittenWholeAndTheAutostartOnlyOnChange) {
    test::tSettingsFixture f;
    tSettings settings = f.Load();
    tSettingsSnapshot snapshot = TakeSettingsSnapshot(settings, f.context);
    // With no files present, each of the three is written in full.
    ASSERT_TRUE(SaveChangedSettings(settings, snapshot, f.context).AllWritten());
    // The same files as a full save writes.
    std::vector<std::string> written;
    for (std::string_view name : {kClientIni, kDisplayIni, kServerIni}) {
        written.push_back(f.ReadFile(name));
        // Each file holds far more than a header.
        EXPECT_GT(written.back().size(), 100u) << name;
        fs::remove(f.dir / "settings" / std::string(name));
    }
    // After the files are removed, a full save must produce the same bytes.
    ASSERT_TRUE(SaveSettings(settings, false, f.context).AllWritten());
    EXPECT_EQ(f.ReadFile(kClientIni), written[0]);
    EXPECT_EQ(f.ReadFile(kDisplayIni), written[1]);
    EXPECT_EQ(f.ReadFile(kServerIni), written[2]);
    // The autostart folder is neither made nor changed while the flag stays.
    EXPECT_FALSE(fs::exists(f.dir / "user-autostart"));
    settings.Autostart = true;
    // A change of the flag since the snapshot creates the entry.
    SaveChangedSettings(settings, snapshot, f.context);
    EXPECT_TRUE(fs::exists(f.dir / "user-autostart/calorix.desktop"));
}

}  // namespace
}  // namespace cx
