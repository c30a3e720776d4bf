// The options dialog driven as a user would: fill from the settings files,
// edit, Apply, OK and Cancel, and what ends up in the files.
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <map>
#include <set>

#include "OptionsFixture.h"
#include "monitor/render/Chart.h"
#include "render/ChartFixture.h"
#include "options/OptionValues.h"
#include "settings/IniFile.h"
#include "support/ExtraChipFixtures.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

using OptionsDialog = test::OptionsFixture;

// Sends one left-button double-click at the widget's centre straight to it through sendEvent, so
// the handler has run before the call returns.
void DoubleClick(QWidget* widget) {
    const QPointF at(widget->rect().center());
    QMouseEvent click(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &click);
}

// Runs the event loop until `done` holds or a generous limit passes.
template <typename F>
bool ProcessUntil(F done) {
    // Each pass lets queued events run for up to 20 ms. After 20 seconds the function returns
    // false, so a wait that never ends fails the test instead of hanging it.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// FMin 1100 lies between fan steps and LightAlpha 200 is not an exact opacity choice. Both show on
// their nearest entries, 1250 rpm and 80 %, yet the dialog counts no unsaved change after loading.
// Apply writes the step values 204 and 1250 back, while FMax 1500 is stored as read.
TEST_F(OptionsDialog, StoredValuesShowOnTheirStepsAndApplyStoresTheSteps) {
    settingsFolder.Write("CXDisplay.ini", "[Misc]\nLightAlpha=200\n[Fans]\nFMin=1100\nFMax=1500\n");
    Open();
    EXPECT_EQ(C<QComboBox>("cmbLightAlpha")->currentText(), "80 %");
    EXPECT_EQ(C<QSlider>("trbFMin")->value(), 15);
    EXPECT_EQ(C<QLabel>("lblFMin")->text(), "1250 rpm");
    EXPECT_FALSE(dialog->HasUnsavedChanges());

    C<QCheckBox>("cbxNetLog")->toggle();  // any change, so Apply has work
    Press("btnApply");
    const tSettings stored = Stored();
    EXPECT_EQ(stored.LightAlpha, 204);
    EXPECT_EQ(stored.FMin, 1250);
    EXPECT_EQ(stored.FMax, 1500);
    EXPECT_FALSE(dialog->HasUnsavedChanges());
}

TEST_F(OptionsDialog, AScaleLeftAtTheNoValueMarkerShowsAndSavesARealRange) {
    // The chart stores its no-value marker while the fans are hidden; the
    // user shows fan 1 and fixes the scale: the range saved holds the fans
    // that turn now, and the temperature scales without readings take their
    // defaults.
    settingsFolder.Write("CXDisplay.ini",
                         "[Fans]\nFMin=32767\nFMax=32767\nFAuto=1\n"
                         "[Temperatures]\nTMinStats=32767\nTMaxStats=32767\n");
    // Every temperature is unread and two fans turn, so only the fan scale has readings to build a
    // range from.
    for (int16_t& t : reading.rs.sample.T) t = kNoValue16;
    reading.rs.sample.F[0] = 1335;
    reading.rs.sample.F[1] = 2310;
    Open();
    C<QCheckBox>("cbxF1")->setChecked(true);
    C<QCheckBox>("cbxFAutoAdapt")->setChecked(false);
    Press("btnApply");
    const tSettings stored = Stored();
    // The fan bounds are checked loosely because the saved range may be wider than the readings.
    // For 1335 and 2310, ShownScaleRange gives 0 to 5000 in its own test. The temperature scales,
    // with no readings, must land on the defaults 1500 and 5500.
    EXPECT_FALSE(stored.FAuto);
    EXPECT_LE(stored.FMin, 1335);
    EXPECT_GE(stored.FMax, 2310);
    EXPECT_LT(stored.FMax, 7000);
    EXPECT_EQ(stored.TMinStats, 1500);
    EXPECT_EQ(stored.TMaxStats, 5500);
}

// The picture after the editor's OK: the fan chart drawn with the range the
// editor saved shows the fan turning at 1335 to 2310 rpm.
TEST_F(OptionsDialog, TheFanChartAfterTheEditorsOkDrawsTheFan) {
    // Same stored ranges as the test above, with one fan turning. OK is pressed rather than Apply,
    // so the values read back are the ones left once the dialog closes.
    settingsFolder.Write("CXDisplay.ini", "[Fans]\nFMin=32767\nFMax=32767\nFAuto=1\n");
    for (int16_t& t : reading.rs.sample.T) t = kNoValue16;
    reading.rs.sample.F[0] = 1335;
    Open();
    C<QCheckBox>("cbxF1")->setChecked(true);
    C<QCheckBox>("cbxFAutoAdapt")->setChecked(false);
    Press("btnOK");
    tSettings shown = Stored();
    // These are ASSERTs because the drawing below proves nothing if fan 1 is hidden or its scale
    // still adapts.
    ASSERT_TRUE(shown.visF[0]);
    ASSERT_FALSE(shown.FAuto);
    // Fan 1 alone on the chart, over two hours of readings.
    shown.visT.fill(0);
    // Every other curve and extra is switched off, so any pixel in colF[0] can only come from fan
    // 1.
    shown.visV.fill(0);
    shown.visCPU.fill(false);
    shown.visNet.fill(false);
    shown.visDisk.fill(false);
    shown.Page = shown.visMem = shown.visCache = 0;
    shown.visBat = shown.visUser = shown.ReadUpTime = false;
    // Each step back from end is 1/6/24 of its unit. Across the 13 rows, step 12 falls on end and
    // step 0 lies twelve such steps before it, the two hours the comment above names.
    const TDateTime end = 46091.0;
    tT log;
    for (int step = 0; step <= 12; ++step) {
        tSample row;
        tSample2 row2;
        // Each row starts from MakeNoValue at its time. Only fan 1 is then given a value, 1335 on
        // even steps and 2310 on odd ones, so the line swings between the two ends of the range.
        test::MakeNoValue(row, row2, end - (12 - step) / 6.0 / 24);
        row.F[0] = static_cast<int16_t>(step % 2 ? 2310 : 1335);
        log.rows.push_back(row);
        log.rows2.push_back(row2);
    }
    // count is set to 12, one less than the number of rows.
    log.count = static_cast<int32_t>(log.rows.size()) - 1;
    tLocaleFormats locale;
    tTimeZoneRules rules;
    bool debug = false;
    tEventLog events{"/nonexistent/CXEvents.txt", debug};
    tCanvas canvas;
    tChartContext context{reading.rs, shown, messages, locale, rules, events};
    DrawStats(canvas, log, end, 2, context);
    // Both the low and the high readings are inside the plot: the line runs
    // over most of the fan band's height, not along its edge.
    std::set<int> rows;
    // Collects every canvas row that holds a pixel exactly in fan 1's colour. The span from the
    // topmost to the lowest such row is then compared with half the fan band's height.
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            if (canvas.Pixel(x, y) == shown.colF[0]) rows.insert(y);
        }
    }
    ASSERT_FALSE(rows.empty()) << "no fan drawn with FMin=" << shown.FMin << " FMax=" << shown.FMax;
    EXPECT_GE(*rows.rbegin() - *rows.begin(), shown.FHeight / 2)
        << "FMin=" << shown.FMin << " FMax=" << shown.FMax;
}

TEST_F(OptionsDialog, ApplyChecksTheTypedFieldsAndStillSaves) {
    Open();
    // Schemes mixed in case are stripped wherever they occur, leaving "Example.org/" with its
    // slash.
    Type("edtFTPHost", "FTP://Example.org/ftp://");
    for (const char* port :
         {"edtFTPPort", "edtFTPProxyPort", "edtHTTPProxyPort", "edtHTTPServerPort"}) {
        // Non-numeric text in all four port fields, each of which must raise its own message.
        Type(port, "port");
    }
    // These follow the ClampDimension and ParseAlpha cases: 5 becomes 20, 1000 and -5 become 600,
    // 100 becomes 480, and "1" becomes 0. "tall" is not a number, so MemHeight keeps its default.
    Type("edtTHeight", "5");
    Type("edtVHeight", "1000");
    Type("edtFHeight", "-5");
    Type("edtMemHeight", "tall");
    Type("edtStatsWidth", "100");
    Type("edtAlpha", "1");
    // The net maximum is typed into the combo's edit text, and 8 Mbit/s reads as 1024.
    C<QComboBox>("cmbNetMax")->setEditText("8 Mbit/s");
    // A folder that doesn't exist: Apply refuses it but still saves everything else.
    Type("edtLocalPath", QString::fromStdString((settingsFolder / "no such folder").string()));
    Type("edtLight", "/tmp/pics/my.png");
    Press("btnApply");

    // Errors arrive in this order, the four ports first and the folder last. The heights, alpha,
    // host and net field raise none.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          messages["ValidPortsFTP"], messages["ValidPortsFTPProxy"],
                          messages["ValidPortsHTTPProxy"], messages["ValidPortsHTTPServer"],
                          messages["LocalPathNotFound"]}));
    const tSettings stored = Stored();
    EXPECT_EQ(stored.Host, "Example.org/");
    // Ports that failed fall back to the defaults shown: 21 for FTP, 1080 for both proxies and 80
    // for the HTTP server.
    EXPECT_EQ(stored.Port, 21);
    EXPECT_EQ(stored.ProxyPort, 1080);
    EXPECT_EQ(stored.HTTPProxyPort, 1080);
    EXPECT_EQ(stored.HTTPServerPort, 80);
    EXPECT_EQ(stored.THeight, 20);
    EXPECT_EQ(stored.VHeight, 600);
    EXPECT_EQ(stored.FHeight, 600);
    EXPECT_EQ(stored.MemHeight, tSettings{}.MemHeight);
    EXPECT_EQ(stored.StatsWidth, 480);
    EXPECT_EQ(stored.Alpha, 0);
    EXPECT_EQ(stored.NetMax, 1024);
    // The refused folder leaves the setting as it was loaded.
    EXPECT_EQ(stored.LocalPath, settings.LocalPath);
    EXPECT_EQ(stored.Light, "my.png");
    // The fields show what was kept.
    EXPECT_EQ(C<QLineEdit>("edtFTPPort")->text(), "21");
    EXPECT_EQ(C<QLineEdit>("edtMemHeight")->text(), QString::number(tSettings{}.MemHeight));
    // The alpha field is rewritten with two decimals, so the refused "1" shows as 0.00.
    EXPECT_EQ(C<QLineEdit>("edtAlpha")->text(), "0.00");
    EXPECT_EQ(C<QLineEdit>("edtLocalPath")->text(), QString::fromStdString(settings.LocalPath));
    EXPECT_EQ(C<QLineEdit>("edtLight")->text(), "my.png");

    // Empty ports take their defaults without a word; an existing folder is taken.
    errors.clear();
    // Emptied port fields count as their defaults and raise no message, unlike text that fails to
    // parse.
    for (const char* port :
         {"edtFTPPort", "edtFTPProxyPort", "edtHTTPProxyPort", "edtHTTPServerPort"}) {
        Type(port, "");
    }
    // The settings folder exists, so this path is accepted.
    Type("edtLocalPath", QString::fromStdString(settingsFolder.Dir()));
    Press("btnApply");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Stored().HTTPProxyPort, 1080);
    EXPECT_EQ(Stored().LocalPath, settingsFolder.Dir());
}

TEST_F(OptionsDialog, AlphaReadsTheLocaleSeparator) {
    // With a comma separator the field shows and reads commas, and after Apply "0,5" is written
    // back as "0,50".
    locale.decimalSeparator = ',';
    Open();
    EXPECT_EQ(C<QLineEdit>("edtAlpha")->text(), "0,00");
    Type("edtAlpha", "0,5");
    Press("btnApply");
    EXPECT_EQ(Stored().Alpha, 0.5);
    EXPECT_EQ(C<QLineEdit>("edtAlpha")->text(), "0,50");
}

TEST_F(OptionsDialog, RangeBarsPushEachOther) {
    Open();
    auto* low = C<QSlider>("trbTMinStats");
    auto* high = C<QSlider>("trbTMaxStats");
    high->setValue(10);
    // Moving the lower bar onto the upper one at 10 pushes the upper to 11, as in the
    // KeepRangeOrder cases.
    low->setValue(10);
    EXPECT_EQ(high->value(), 11);
    high->setValue(kTStatsMax);
    // With both bars at the right end, the upper one can't move further, so the lower one steps
    // back below it.
    low->setValue(kTStatsMax);
    EXPECT_EQ(low->value(), kTStatsMax - 1);
    EXPECT_EQ(high->value(), kTStatsMax);
    // The upper bar pushes the lower one down, and at the left end goes back.
    low->setValue(kTStatsMin);
    high->setValue(kTStatsMin);
    EXPECT_EQ(low->value(), kTStatsMin);
    EXPECT_EQ(high->value(), kTStatsMin + 1);
    // The label shows where the upper bar ended after being set back, one step above kTStatsMin.
    EXPECT_EQ(C<QLabel>("lblTMaxStats")->text(), QString::fromUtf8("-25 °C"));
}

TEST_F(OptionsDialog, OkWithoutChangeAndCancelWriteNothing) {
    Open();
    // OK with nothing changed still accepts the dialog, but writes no file.
    Press("btnOK");
    EXPECT_TRUE(SettingsFiles().empty());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    Open();
    Type("edtFTPHost", "example.org");
    C<QCheckBox>("cbxT1")->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(dialog->HasUnsavedChanges());
    // Unsaved edits are dropped by Cancel: the dialog is rejected and no file appears.
    Press("btnCancel");
    EXPECT_TRUE(SettingsFiles().empty());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);

    Open();
    Type("edtFTPHost", "example.org");
    // A real change makes OK write it.
    Press("btnOK");
    EXPECT_EQ(Stored().Host, "example.org");
}

TEST_F(OptionsDialog, AStaleAdapterStaysInItsList) {
    // A saved adapter line whose address matches none of the live adapters.
    const std::string stale = "00:11:22:33:44:55 Gone adapter 10.0.0.9";
    settingsFolder.Write("CXClient.ini", "[Net]\nmacNet1=" + stale + "\n");
    rs.netMon.push_back(tNetMon{"Live adapter", "192.168.1.2", "66:77:88:99:AA:BB", 0});
    rs.diskMon.push_back(tDiskMon{"/", "root"});
    Open();
    auto* adapters = C<QComboBox>("cmbNet1");
    // Entry 1 is the live adapter, shown as "MAC name address", and entry 2 is the stale line,
    // appended and selected. cmbNet2 names no adapter in the file, so it gets only two entries.
    ASSERT_EQ(adapters->count(), 3);
    EXPECT_EQ(adapters->itemText(1), "66:77:88:99:AA:BB Live adapter 192.168.1.2");
    EXPECT_EQ(adapters->itemText(2), QString::fromStdString(stale));
    EXPECT_EQ(adapters->currentText(), QString::fromStdString(stale));
    EXPECT_EQ(C<QComboBox>("cmbNet2")->count(), 2);
    // Disks are listed as "path name".
    EXPECT_EQ(C<QComboBox>("cmbDisk1")->itemText(1), "/ root");

    // After Apply the list is built again and still has it.
    C<QCheckBox>("cbxNetSep")->toggle();
    // Apply builds the list again, and the stale entry is still there and stored unchanged.
    Press("btnApply");
    EXPECT_EQ(adapters->count(), 3);
    EXPECT_EQ(Stored().macNet[0], stale);
}

TEST_F(OptionsDialog, SlotBindingOffersEverySensorByNameAndStoresTheChoice) {
    // Sensors come from the fixture's sysfs tree plus one fake GPU source. The client file uses
    // CRLF line ends and binds F2.
    reading.root = std::string(CALORIX_FIXTURES) + "/sysfs/hwmon";
    const std::vector<tExtraChip> gpus{test::Gpu("pci0000:00_0000:00:01.0_0000:01:00.0", 61)};
    sources.nvml = std::make_unique<test::tFakeExtraSource>(&gpus);
    settingsFolder.Write("CXClient.ini", "[OrderHwmon]\r\nF2=nct6775:fan1\r\n");
    Open();
    auto* t3 = C<QComboBox>("cmbBindT3");
    QStringList offered;
    for (int i = 0; i < t3->count(); ++i) offered << t3->itemText(i);
    // The list for a temperature slot starts with an empty entry and then names each sensor as
    // "chip:label", with the fake GPU appearing as nvidia:GPU.
    EXPECT_EQ(offered,
              (QStringList{"", "coretemp:Package id 0", "coretemp:Core 0", "coretemp:Core 8",
                           "nct6775:temp1", "acpitz:temp1", "nvidia:GPU"}));
    // An unbound slot shows the empty entry, while F2 shows the binding read from the file.
    EXPECT_EQ(t3->currentText(), "");
    EXPECT_EQ(C<QComboBox>("cmbBindF2")->currentText(), "nct6775:fan1");
    EXPECT_EQ(C<QComboBox>("cmbBindV1")->itemText(1), "nct6775:in0");

    // Picks from the list, clears a binding, and types a name the list doesn't offer.
    t3->setCurrentIndex(t3->findText("nvidia:GPU"));
    C<QComboBox>("cmbBindF2")->setEditText("");
    C<QComboBox>("cmbBindV4")->setEditText("textfile:ups_volts{line=\"1\"}");
    Press("btnOK");
    // Only non-empty bindings are stored: F2's cleared binding is gone, and T3 and the typed V4
    // are kept as written.
    EXPECT_EQ(Stored().OrderHwmon,
              (std::map<std::string, std::string>{{"T3", "nvidia:GPU"},
                                                  {"V4", "textfile:ups_volts{line=\"1\"}"}}));
}

TEST_F(OptionsDialog, ColoursBoldNamesAndStatesReachTheFiles) {
    Open();
    // The colour pushed before each click is the value expected from that click, so each push
    // comes right before its panel is clicked.
    colours.push_back(0x123456);
    test::LeftClick(C<tColorPanel>("panT1"));
    EXPECT_TRUE(dialog->HasUnsavedChanges());
    colours.push_back(0xABCDEF);
    test::LeftClick(C<tColorPanel>("panScGrid"));
    // A double click on a name field flips its bold flag, which is checked against the default.
    DoubleClick(C<QLineEdit>("edtV2"));
    Type("edtT3", "CPU die");
    // A partly checked box stores 2 and an unchecked one stores 0.
    C<QCheckBox>("cbxT4")->setCheckState(Qt::PartiallyChecked);
    C<QCheckBox>("cbxMem")->setCheckState(Qt::Unchecked);
    C<QRadioButton>("rbtDisksFree")->setChecked(true);
    // Bar position 7 reads "7 seconds." and is stored as 7000.
    C<QSlider>("trbMess")->setValue(7);
    EXPECT_EQ(C<QLabel>("lblMess")->text(), "7 seconds.");
    // Position 5 reads 2:30 hours and is stored as 2.5, so each step is half an hour.
    C<QSlider>("trbSpanStats")->setValue(5);
    EXPECT_EQ(C<QLabel>("lblSpanStats")->text(), "2:30 hours.");
    Press("btnApply");

    const tSettings stored = Stored();
    EXPECT_EQ(stored.colT[0], 0x123456u);
    EXPECT_EQ(stored.cScGrid, 0xABCDEFu);
    EXPECT_EQ(stored.boldV[1], !tSettings{}.boldV[1]);
    EXPECT_EQ(stored.nameT[2], "CPU die");
    EXPECT_EQ(stored.visT[3], 2);
    EXPECT_EQ(stored.visMem, 0);
    EXPECT_TRUE(stored.DisksFree);
    EXPECT_EQ(stored.ReadTemp, 7000);
    EXPECT_EQ(stored.SpanStats, 2.5);
}

TEST_F(OptionsDialog, BoxesSwitchTheirCompanions) {
    Open();
    struct tCase {
        const char* box;
        Qt::CheckState state;
        const char* companion;
        bool enabled;
    };
    // A partly checked box counts as on. The auto-adapt boxes work the other way round: checking
    // one disables the hand-set bars or the net maximum combo.
    const tCase cases[] = {
        {"cbxT1", Qt::Unchecked, "edtT1", false},
        {"cbxT1", Qt::PartiallyChecked, "panT1", true},
        {"cbxDisk2", Qt::Unchecked, "cmbDisk2", false},
        {"cbxNet3", Qt::Unchecked, "panNetS3", false},
        {"cbxNet3", Qt::Checked, "cmbNet3", true},
        {"cbxHTTPServerActive", Qt::Unchecked, "edtHTTPServerPort", false},
        {"cbxHTTPProxyAuth", Qt::Checked, "edtHTTPProxyPass", true},
        {"cbxSaveBanner", Qt::Unchecked, "cbxUploadBanner", false},
        {"cbxAutoAdapt", Qt::Checked, "trbTMaxStats", false},
        {"cbxAutoAdapt", Qt::Unchecked, "trbTMaxStats", true},
        {"cbxNetAutoAdapt", Qt::Checked, "cmbNetMax", false},
    };
    for (const tCase& c : cases) {
        C<QCheckBox>(c.box)->setCheckState(c.state);
        EXPECT_EQ(C<QWidget>(c.companion)->isEnabled(), c.enabled) << c.box << " " << c.companion;
    }

    // The memory scale is offered while any memory curve is.
    for (const char* box : {"cbxMemPage", "cbxMem", "cbxMemCache"}) {
        // With all three memory boxes off, the Used/Free choice and the memory colour panel are
        // disabled, and a partly checked box brings them back.
        C<QCheckBox>(box)->setCheckState(Qt::Unchecked);
    }
    EXPECT_FALSE(C<QWidget>("rbtMemFree")->isEnabled());
    EXPECT_FALSE(C<QWidget>("panMem")->isEnabled());
    C<QCheckBox>("cbxMem")->setCheckState(Qt::PartiallyChecked);
    EXPECT_TRUE(C<QWidget>("rbtMemUsed")->isEnabled());

    // SCP has no proxy: the proxy fields follow the type.
    C<QComboBox>("cmbFTPProxyType")->setCurrentIndex(2);
    EXPECT_TRUE(C<QWidget>("edtFTPProxyHost")->isEnabled());
    // The SCP button is enabled before it is checked. Choosing SCP resets the proxy type to index
    // 0 and disables the type, the proxy host and passive mode.
    C<QRadioButton>("rbtSCP")->setEnabled(true);
    C<QRadioButton>("rbtSCP")->setChecked(true);
    EXPECT_EQ(C<QComboBox>("cmbFTPProxyType")->currentIndex(), 0);
    EXPECT_FALSE(C<QWidget>("cmbFTPProxyType")->isEnabled());
    EXPECT_FALSE(C<QWidget>("edtFTPProxyHost")->isEnabled());
    EXPECT_FALSE(C<QWidget>("cbxFTPPassive")->isEnabled());
}

TEST_F(OptionsDialog, StartArgumentsChooseThePageAndTheSpecialPages) {
    const auto visible = [this](const char* page) {
        // Looks up the tab index of the page's widget and asks whether that tab is shown.
        return dialog->Pages()->isTabVisible(dialog->Pages()->indexOf(C<QWidget>(page)));
    };
    // Three arguments with "-" hide both special pages, even though the loaded debug flag is true.
    Open(*ParseOptionsArguments({"12", "-", "-"}, true));
    EXPECT_EQ(dialog->Pages()->currentWidget(), C<QWidget>("tabMisc"));
    EXPECT_FALSE(visible("tabDebug"));
    EXPECT_FALSE(visible("tabExpert"));

    // "D" ticks the debug box and shows its page while opening on Temperatures, and none of this
    // counts as an unsaved change.
    Open(*ParseOptionsArguments({"4", "D", "-"}, false));
    EXPECT_EQ(dialog->Pages()->currentWidget(), C<QWidget>("tabTemperatures"));
    EXPECT_TRUE(visible("tabDebug"));
    EXPECT_FALSE(visible("tabExpert"));
    EXPECT_TRUE(C<QCheckBox>("cbxDebug")->isChecked());
    EXPECT_FALSE(dialog->HasUnsavedChanges());
    // The Expert button brings its page forward even though the arguments did not show it.
    Press("btnExpert");
    EXPECT_EQ(dialog->Pages()->currentWidget(), C<QWidget>("tabExpert"));
}

TEST_F(OptionsDialog, ALanguageChangeRelabelsTheWholeDialogOnApply) {
    Open();
    // Before the switch the captions are English. lblFTPProxyHost shares lblHostname's text and
    // cbxFAutoAdapt shares cbxAutoAdapt's, which the German checks below rely on.
    EXPECT_EQ(dialog->windowTitle(), "Calorix options");
    EXPECT_EQ(C<QLabel>("lblFTPProxyHost")->text(), "Server:");  // twin of lblHostname
    EXPECT_EQ(C<QCheckBox>("cbxFAutoAdapt")->text(), "Adapt scale automatically");
    C<QComboBox>("cmbLanguage")->setCurrentText("Deutsch.lng");
    Press("btnApply");

    // The expected captions are read straight from the German file's Options section, keyed by
    // control name and ".Caption".
    const tIniFile german = tIniFile::Load(programFolder / "Deutsch.lng");
    const auto text = [&german](const char* key) {
        return QString::fromStdString(german.ReadString("Options", key, ""));
    };
    EXPECT_EQ(dialog->windowTitle(), text("frmOptions.Caption"));
    EXPECT_EQ(C<QPushButton>("btnCancel")->text(), text("btnCancel.Caption"));
    EXPECT_EQ(C<QLabel>("lblFTPProxyHost")->text(), text("lblHostname.Caption"));
    EXPECT_EQ(C<QCheckBox>("cbxFAutoAdapt")->text(), text("cbxAutoAdapt.Caption"));
    EXPECT_EQ(dialog->Pages()->tabText(dialog->Pages()->indexOf(C<QWidget>("tabNet"))),
              text("tabNet.Caption"));
    // The proxy type entries come from the message table rather than the Options section.
    EXPECT_EQ(C<QComboBox>("cmbFTPProxyType")->itemText(0),
              QString::fromStdString(messages["ProxyNone"]));
    EXPECT_EQ(Stored().LangFile, "Deutsch.lng");
    // Guards against the checks above passing on an unchanged English title.
    EXPECT_NE(dialog->windowTitle(), "Calorix options");
}

TEST_F(OptionsDialog, ButtonsOpenTheirFilesAndPages) {
    Open();
    // The launcher records each start, and the last argument of each is what was opened.
    Press("btnText");
    Press("btnViewCXEvents");
    Press("btnOpenSettingsDir");
    test::LeftClick(C<QLabel>("lblLangUpdate"));
    ASSERT_EQ(launcher.started.size(), 4u);
    EXPECT_EQ(launcher.started[0].back(), (settingsFolder / "CXLight.txt").string());
    EXPECT_EQ(launcher.started[1].back(), (settingsFolder / "CXEvents.txt").string());
    // The light text file exists after its button is pressed, so the editor has a file to open.
    EXPECT_TRUE(fs::exists(settingsFolder / "CXLight.txt"));
    EXPECT_EQ(launcher.started[2].back(), settingsFolder.Dir());
    EXPECT_EQ(launcher.started[3].back(), kLanguagePageAddress);
}

TEST_F(OptionsDialog, ClosesOnTheMonitorsCloseMessage) {
    Open();
    // The dialog is shown and must be listening before the close message is posted to its window
    // class; the message then arrives through the event loop.
    dialog->show();
    ASSERT_TRUE(dialog->IsListening());
    ASSERT_TRUE(bus.PostMessage(kOptionsWindowClass, tWindowMessage{WM_CLOSE, 0, 0}));
    EXPECT_TRUE(ProcessUntil([this] { return !dialog->isVisible(); }));
    // Closing this way writes no settings.
    EXPECT_TRUE(SettingsFiles().empty());
}

// The editor on a small screen: 1024 x 720 logical pixels hold it, its
// Apply button among the rest, in English and in German, whose longer
// captions once made it 1193 pixels wide. Every page is shown in turn, since
// the largest page sets what the dialog needs.
TEST_F(OptionsDialog, GermanEditorRunsOffASmallScreen) {
    for (const char* language : {"English.lng", "Deutsch.lng"}) {
        // LangFile in the client file picks the language before the dialog is opened.
        settingsFolder.Write("CXClient.ini", std::string("[Misc]\nLangFile=") + language + "\n");
        Open();
        dialog->show();
        for (int page = 0; page < dialog->Pages()->count(); ++page) {
            // Each page is made current and events are processed, so the layout has updated before
            // the size hints are read.
            dialog->Pages()->setCurrentIndex(page);
            QCoreApplication::processEvents();
            const std::string where = std::string(language) + " " +
                                      dialog->Pages()->widget(page)->objectName().toStdString();
            EXPECT_LE(dialog->minimumSizeHint().width(), 1024) << where;
            EXPECT_LE(dialog->minimumSizeHint().height(), 720) << where;
            EXPECT_LE(dialog->sizeHint().width(), 1024) << where;
            EXPECT_LE(dialog->sizeHint().height(), 720) << where;
        }
        // Brought down to the small screen, the dialog keeps Apply in view.
        dialog->resize(dialog->size().boundedTo(QSize(1024, 720)));
        QCoreApplication::processEvents();
        auto* apply = C<QPushButton>("btnApply");
        const QRect applyBox(apply->mapTo(dialog.get(), QPoint(0, 0)), apply->size());
        EXPECT_TRUE(QRect(0, 0, 1024, 720).contains(applyBox)) << language;
        EXPECT_TRUE(apply->isVisible()) << language;
        // The dialog is dropped, so the next pass opens a fresh one in the other language.
        dialog.reset();
    }
}

// The network maximum through Apply when only another box changed, or when
// an entry of the list is picked with the keyboard: the combo's texts are
// rounded, and neither case may store the rounded text.
struct tNetMaxCase {
    // Names the case in the test output, through the name generator below.
    const char* fault;
    // Written as BitDisplay, so the list shows its values in bit units.
    bool bitDisplay;
    // NetMax as written to the display file before the dialog opens.
    int storedNetMax;
    // Matched against kNetMaxChoicesKbit, whose position is used as the combo index.
    int pickedKbit;  // the entry picked, 0 for none
    // The NetMax expected in the file after Apply.
    int wantNetMax;
};

class NetMaxApply : public test::OptionsFixture,
                    public ::testing::WithParamInterface<tNetMaxCase> {};

TEST_P(NetMaxApply, ApplyChangesNoNetMaximumTheUserLeft) {
    const tNetMaxCase& c = GetParam();
    settingsFolder.Write("CXDisplay.ini",
                         std::string("[Net]\nNetMax=") + std::to_string(c.storedNetMax) +
                             "\n[Misc]\nBitDisplay=" + (c.bitDisplay ? "1" : "0") + "\n");
    Open();
    // Another box changes, so Apply has work even when the net combo is left alone.
    C<QCheckBox>("cbxNetSep")->toggle();
    auto* combo = C<QComboBox>("cmbNetMax");
    if (c.pickedKbit != 0) {
        const auto entry =
            std::find(kNetMaxChoicesKbit.begin(), kNetMaxChoicesKbit.end(), c.pickedKbit);
        ASSERT_NE(entry, kNetMaxChoicesKbit.end());
        const int index = int(entry - kNetMaxChoicesKbit.begin());
        // The maximum is chosen by hand, one step down the list onto the
        // entry, as the arrow key picks.
        C<QCheckBox>("cbxNetAutoAdapt")->setChecked(false);
        ASSERT_TRUE(combo->isEnabled());
        // Starting one entry above the target and pressing Down makes the selection arrive through
        // a key event, not only through setCurrentIndex.
        combo->setCurrentIndex(index - 1);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(combo, &down);
        ASSERT_EQ(combo->currentIndex(), index);
    }
    Press("btnApply");
    // The value stored must come from the entry picked or from the stored value, never from the
    // combo's rounded text.
    EXPECT_EQ(Stored().NetMax, c.wantNetMax);
}

// Untouched cases keep the stored value even where the combo shows it rounded, as 1000 shown as 1
// MB. Picked entries store kbit / 8: 110592 gives 13824, and 10240 gives 1280 in either display.
// 8192 gives 1024, although its text matches the one shown for the stored 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetMaxApply,
    ::testing::Values(tNetMaxCase{"untouched_1000_shown_as_1_MB", false, 1000, 0, 1000},
                      tNetMaxCase{"untouched_100_shown_in_bits", true, 100, 0, 100},
                      tNetMaxCase{"untouched_3000", false, 3000, 0, 3000},
                      tNetMaxCase{"picked_110592_kbit", false, 12, 110592, 13824},
                      tNetMaxCase{"picked_10240_kbit", false, 12, 10240, 1280},
                      tNetMaxCase{"picked_10240_kbit_in_bits", true, 12, 10240, 1280},
                      // The entry's text is the one shown for the stored 1000.
                      tNetMaxCase{"picked_8192_kbit_over_1000", false, 1000, 8192, 1024}),
    [](const auto& info) { return std::string(info.param.fault); });

}  // namespace
}  // namespace cx
