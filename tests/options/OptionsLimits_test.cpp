// The guard's limits in the options dialog: what the files hold shows in the
// fields, what is typed reaches the files, an empty temperature field keeps
// the sensor's own limit and shows it, and what does not read is refused by
// name while everything else is saved.
#include <QTabWidget>

#include "OptionsFixture.h"
#include "readings/Hwmon.h"
#include "settings/IniFile.h"

namespace cx {
namespace {

using OptionsLimits = test::OptionsFixture;

constexpr const char* kClientFile = "CXClient.ini";

// One chip whose temp1 publishes a maximum of 80 °C and a critical limit of
// 95.5 °C; its temp2 publishes neither; its temp3 a critical limit of 20 °C,
// which firmware gives and no guard may act on.
void WriteHwmonTree(const test::tTempDir& root) {
    const std::string chip = "sys/class/hwmon/hwmon0/";
    root.Write(chip + "name", "k10temp\n");
    root.Write(chip + "temp1_input", "45000\n");
    root.Write(chip + "temp1_max", "80000\n");
    root.Write(chip + "temp1_crit", "95500\n");
    root.Write(chip + "temp2_input", "40000\n");
    root.Write(chip + "temp2_max", "84850\n");
    root.Write(chip + "temp3_input", "38000\n");
    root.Write(chip + "temp3_crit", "20000\n");
}

// A key of the client file as it stands after Apply; nothing when absent.
std::optional<std::string> StoredKey(const test::tTempDir& folder, const char* section,
                                     const char* key) {
    const tIniFile ini = tIniFile::Load(folder / kClientFile);
    if (!ini.ValueExists(section, key)) return std::nullopt;
    return ini.ReadString(section, key, "");
}

// Every limit through Fill and Apply: the stored value shows in its field,
// then the field is typed over (or a box set, or left alone) and the key
// holds what the user meant.
TEST_F(OptionsLimits, EveryLimitRoundTripsThroughTheFiles) {
    settingsFolder.Write(kClientFile,
                         "[Temperatures]\nwarnT2=70\ncritT3=90\ncritT4=85\n"
                         "[Fans]\nminF2=500\ncritF3=1\n"
                         "[Battery]\nwarnBat=12\n"
                         "[Disk]\ndriveDisk1=/\nenalDisk1=1\nalertDisk1=10485761\n"
                         "driveDisk2=/home\nalertDisk2=2048\n"
                         "[Alarms]\nReadings=4\nCommand=/usr/bin/logger -t calorix\n"
                         "[PowerOff]\nEmergencyDelay=90\n");
    struct tCase {
        const char* control;
        const char* shown;  // the field's text after Fill; "" for a box
        const char* typed;  // nullptr: left alone; for a box "1" or "0"
        const char* section;
        const char* key;
        std::optional<std::string> stored;
    };
    const tCase cases[] = {
        // Temperatures: an absent key is the sensor's own, and stays absent.
        {"edtWarnT1", "", nullptr, "Temperatures", "warnT1", std::nullopt},
        {"edtCritT1", "", "85", "Temperatures", "critT1", "85"},
        {"edtWarnT2", "70", nullptr, "Temperatures", "warnT2", "70"},
        {"edtCritT3", "90", "0", "Temperatures", "critT3", "0"},
        {"edtCritT4", "85", "", "Temperatures", "critT4", std::nullopt},
        {"edtWarnT5", "", " 60 ", "Temperatures", "warnT5", "60"},
        // Fans: an empty minimum is off.
        {"edtMinF1", "0", "600", "Fans", "minF1", "600"},
        {"edtMinF2", "500", "", "Fans", "minF2", "0"},
        {"cbxCritF1", "", "1", "Fans", "critF1", "1"},
        {"cbxCritF3", "", "0", "Fans", "critF3", "0"},
        {"edtWarnBat", "12", "15", "Battery", "warnBat", "15"},
        // Drives: shown in MB; a limit of no whole MB stays as it is untouched.
        {"cbxAlertDisk1", "", nullptr, "Disk", "enalDisk1", "1"},
        {"edtAlertDisk1", "10240", nullptr, "Disk", "alertDisk1", "10485761"},
        {"cbxAlertDisk2", "", "1", "Disk", "enalDisk2", "1"},
        {"edtAlertDisk2", "2", "500", "Disk", "alertDisk2", "512000"},
        {"edtAlarmReadings", "4", "5", "Alarms", "Readings", "5"},
        {"edtAlarmHysteresis", "3", "0", "Alarms", "Hysteresis", "0"},
        {"cbxAlarmNotify", "", "0", "Alarms", "Notify", "0"},
        {"edtAlarmCommand", "/usr/bin/logger -t calorix", "/usr/local/bin/on-alarm --mail admin",
         "Alarms", "Command", "/usr/local/bin/on-alarm --mail admin"},
        {"cbxEmergencyActive", "", "1", "PowerOff", "EmergencyActive", "1"},
        {"edtEmergencyDelay", "90", "120", "PowerOff", "EmergencyDelay", "120"},
    };
    Open();
    EXPECT_TRUE(C<QCheckBox>("cbxCritF3")->isChecked());
    EXPECT_TRUE(C<QCheckBox>("cbxAlarmNotify")->isChecked());
    EXPECT_FALSE(C<QCheckBox>("cbxEmergencyActive")->isChecked());
    EXPECT_FALSE(C<QWidget>("edtEmergencyDelay")->isEnabled());
    EXPECT_FALSE(C<QWidget>("edtAlertDisk2")->isEnabled());
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.control);
        auto* edit = dialog->Control<QLineEdit>(c.control);
        if (edit != nullptr) {
            EXPECT_EQ(edit->text().toStdString(), c.shown);
        }
        if (c.typed == nullptr) continue;
        if (edit != nullptr) {
            edit->setText(QString::fromUtf8(c.typed));
        } else {
            C<QCheckBox>(c.control)->setChecked(std::string_view(c.typed) == "1");
        }
    }
    EXPECT_TRUE(C<QWidget>("edtEmergencyDelay")->isEnabled());
    EXPECT_TRUE(C<QWidget>("edtAlertDisk2")->isEnabled());
    Press("btnApply");
    EXPECT_TRUE(errors.empty());
    for (const tCase& c : cases) {
        EXPECT_EQ(StoredKey(settingsFolder, c.section, c.key), c.stored) << c.key;
    }
    // Cleared fields show what they stand for now.
    EXPECT_EQ(C<QLineEdit>("edtMinF2")->text(), "0");
    EXPECT_EQ(C<QLineEdit>("edtCritT4")->text(), "");

    // The monitor reads the same: a limit back on the sensor's own is
    // kLimitFromSensor, not off.
    const tSettings stored = Stored();
    EXPECT_EQ(stored.critT[3], kLimitFromSensor);
    EXPECT_EQ(stored.critT[2], 0);
    EXPECT_EQ(stored.alertDisk[1], 512000);
}

TEST_F(OptionsLimits, AnEmptyTemperatureFieldShowsTheSensorsOwnLimit) {
    test::tTempDir machine;
    WriteHwmonTree(machine);
    reading.root = machine.Path().string();
    sources.hwmon = std::make_unique<tHwmonSource>();
    settingsFolder.Write(kClientFile, "[Temperatures]\nwarnT1=0\n");
    Open();
    auto* warn1 = C<QLineEdit>("edtWarnT1");
    auto* crit1 = C<QLineEdit>("edtCritT1");
    // T1's maximum is switched off here; its critical limit is the sensor's.
    EXPECT_EQ(warn1->text(), "0");
    EXPECT_EQ(warn1->placeholderText(), "80");
    EXPECT_EQ(crit1->text(), "");
    EXPECT_EQ(crit1->placeholderText(), "95.5");
    // T2's sensor publishes no critical limit: nothing to show. T3's is implausible
    // and shows as ignored, not as a limit in force.
    EXPECT_EQ(C<QLineEdit>("edtCritT2")->placeholderText(), "");
    // Rounded as alarms and notifications round it.
    EXPECT_EQ(C<QLineEdit>("edtWarnT2")->placeholderText(), "84.9");
    EXPECT_EQ(C<QLineEdit>("edtCritT3")->placeholderText(), "ignored (20)");

    // Back to the sensor's own by clearing the field; Apply writes no key
    // for either.
    warn1->clear();
    Press("btnApply");
    EXPECT_EQ(StoredKey(settingsFolder, "Temperatures", "warnT1"), std::nullopt);
    EXPECT_EQ(StoredKey(settingsFolder, "Temperatures", "critT1"), std::nullopt);
    EXPECT_EQ(warn1->placeholderText(), "80");
}

// Fields that do not read keep what was stored, one message names each of
// them, the page of the first comes to the front, and every other change
// is saved.
TEST_F(OptionsLimits, WhatDoesNotReadIsRefusedByNameAndTheRestIsSaved) {
    settingsFolder.Write(kClientFile, "[Temperatures]\nwarnT1=70\n[PowerOff]\nEmergencyDelay=90\n");
    Open();
    Type("edtT1", "CPU");
    Type("edtWarnT1", "hot");
    Type("edtCritT2", "400");
    Type("edtMinF1", "-1");
    Type("edtAlertDisk1", "");
    Type("edtAlarmReadings", "");
    Type("edtEmergencyDelay", "4");
    Type("edtWarnBat", "20");
    C<QCheckBox>("cbxEmergencyActive")->setChecked(true);
    dialog->Pages()->setCurrentWidget(C<QWidget>("tabMisc"));
    Press("btnApply");

    ASSERT_EQ(errors.size(), 1u);
    const QString message = QString::fromStdString(errors[0]);
    EXPECT_TRUE(message.startsWith(QString::fromStdString(messages["ValidNumber"])));
    for (const char* named :
         {"T1 CPU, Warning \u00B0C: \u201Chot\u201D (0\u2013327)",
          "T2, Critical \u00B0C: \u201C400\u201D", "F1, Minimum rpm: \u201C-1\u201D",
          "Disk1, Alarm below MB: \u201C\u201D (\u2265 0)",
          "Readings beyond a limit before an alarm", "Countdown: \u201C4\u201D (5\u20133600)"}) {
        EXPECT_TRUE(message.contains(QString::fromUtf8(named))) << named << "\n" << errors[0];
    }
    EXPECT_EQ(dialog->Pages()->currentWidget(), C<QWidget>("tabTemperatures"));

    const tSettings stored = Stored();
    EXPECT_EQ(stored.warnT[0], 70);
    EXPECT_EQ(stored.critT[1], kLimitFromSensor);
    EXPECT_EQ(stored.minF[0], 0);
    EXPECT_EQ(stored.AlarmReadings, 3);
    EXPECT_EQ(stored.EmergencyDelay, 90);
    EXPECT_EQ(stored.warnBat, 20);
    EXPECT_TRUE(stored.EmergencyActive);
    EXPECT_EQ(stored.nameT[0], "CPU");
    // The fields show what was kept.
    EXPECT_EQ(C<QLineEdit>("edtWarnT1")->text(), "70");
    EXPECT_EQ(C<QLineEdit>("edtCritT2")->text(), "");
    EXPECT_EQ(C<QLineEdit>("edtEmergencyDelay")->text(), "90");
    EXPECT_EQ(C<QLineEdit>("edtAlertDisk1")->text(), "10240");
}

TEST_F(OptionsLimits, ATypoInTheFileIsSaidBeforeTheEditorSavesOverIt) {
    settingsFolder.Write(kClientFile,
                         "[Temperatures]\ncritT2=95C\n[PowerOff]\nEmergencyDelay=7200\n");
    Open();
    EXPECT_EQ(C<QLineEdit>("edtCritT2")->text(), "");
    EXPECT_EQ(C<QLineEdit>("edtEmergencyDelay")->text(), "3600");
    Type("edtWarnBat", "20");
    Press("btnApply");
    ASSERT_EQ(errors.size(), 1u);
    for (const char* named : {"critT2=95C cannot be used", "EmergencyDelay=7200 cannot be used"})
        EXPECT_NE(errors[0].find(named), std::string::npos) << named << "\n" << errors[0];
    EXPECT_EQ(StoredKey(settingsFolder, "Temperatures", "critT2"), std::nullopt);
    EXPECT_EQ(StoredKey(settingsFolder, "PowerOff", "EmergencyDelay"), "3600");
    // Said once: the file now holds what the editor showed.
    Type("edtWarnBat", "25");
    Press("btnApply");
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(OptionsLimits, TheLimitTextsComeFromTheLanguageFile) {
    settingsFolder.Write(kClientFile, "[Misc]\nLangFile=Deutsch.lng\n");
    Open();
    const tIniFile german = tIniFile::Load(programFolder / "Deutsch.lng");
    const auto text = [&german](const char* key) {
        return QString::fromStdString(german.ReadString("Options", key, ""));
    };
    EXPECT_EQ(C<QLabel>("lblWarnT")->text(), text("lblWarnT.Caption"));
    EXPECT_EQ(C<QCheckBox>("cbxEmergencyActive")->text(), text("cbxEmergencyActive.Caption"));
    EXPECT_EQ(C<QWidget>("edtCritT10")->toolTip(), text("edtCritT10.Hint"));
    EXPECT_EQ(C<QWidget>("cbxCritF4")->toolTip(), text("cbxCritF4.Hint"));
    EXPECT_EQ(dialog->Pages()->tabText(dialog->Pages()->indexOf(C<QWidget>("tabPowerOff"))),
              text("tabPowerOff.Caption"));
    EXPECT_FALSE(text("lblAlarmCommandNote.Caption").isEmpty());
    EXPECT_EQ(C<QLabel>("lblAlarmCommandNote")->text(), text("lblAlarmCommandNote.Caption"));
}

}  // namespace
}  // namespace cx
