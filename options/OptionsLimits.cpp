// The guard's limits in the options dialog: a warning and a critical limit
// beside every temperature slot, a minimum and a "critical" box beside every
// fan, a free-space alarm beside every drive, the battery warning, the
// alarms group and the emergency power-off group, and how they move between
// their fields and the settings.
//
// A temperature field left empty keeps its key absent, so the limit the
// slot's hwmon sensor publishes itself applies; the field then shows that
// limit in grey. 0 switches a limit off, a number sets it.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "options/OptionsBuild.h"
#include "options/OptionsLiveValues.h"

namespace cx {

namespace {

// Whole degrees Celsius, as the settings keep them.
constexpr int64_t kTemperatureLimitMax = 327;
// The highest fan minimum ApplyLimits accepts, in rpm, as the column head names it; Range prints
// it as the upper bound in a refusal.
constexpr int64_t kFanLimitMax = 32766;
// Free space in MB; the settings keep KB in 64 bits.
constexpr int64_t kDiskLimitMaxMB = INT64_MAX / 1024;
// The widths of the limit fields: a few digits each.
constexpr int kLimitFieldWidth = 56;
// Used for the fan minimums and the free-space fields, which need more digits than a temperature
// or a percentage.
constexpr int kWideLimitFieldWidth = 84;

// The single limit fields outside the slot columns: the setting, its range,
// what an empty field means (nothing: an empty field does not read) and the
// label that names it in an error message.
struct tLimitField {
    // The QLineEdit's object name, found through Control by FillLimits and ApplyLimits.
    const char* name;
    // The object name of the QLabel whose current text, passed through Bare, names the field in
    // the error list.
    const char* label;
    // A member pointer into tSettings: FillLimits reads through it, and ApplyLimits writes through
    // it only when the text reads.
    int32_t tSettings::*field;
    // An inclusive range, handed to ReadLimitField and also printed by Range in the refusal line.
    int64_t low, high;
    // When true, an empty field reads as 0, so clearing the battery field switches the warning
    // off; when false, an empty field is refused.
    bool emptyIsOff;
};
// Every row is filled and applied by the same loops at the end of FillLimits and ApplyLimits. A
// new single field needs a row here and widgets built under the same name and label names.
constexpr tLimitField kLimitFields[] = {
    {"edtWarnBat", "lblWarnBat", &tSettings::warnBat, 0, 100, true},
    {"edtAlarmReadings", "lblAlarmReadings", &tSettings::AlarmReadings, 1, 1000, false},
    {"edtAlarmHysteresis", "lblAlarmHysteresis", &tSettings::AlarmHysteresis, 0, 100, false},
    {"edtEmergencyDelay", "lblEmergencyDelay", &tSettings::EmergencyDelay, 5, 3600, false},
};

QString ToQt(const std::string& text) {
    return QString::fromStdString(text);
}

// A caption as a name in a message: without its closing colon.
QString Bare(QString caption) {
    caption = caption.trimmed();
    while (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
    return caption.trimmed();
}

// The range a field takes, for the message: "(5–3600)", or "(≥ 0)" for a
// field with no upper bound worth naming.
QString Range(int64_t low, int64_t high) {
    // Only the free-space fields reach kDiskLimitMaxMB, so only they show the open-ended form.
    // Range(5, 3600) gives "(5–3600)", and Range(0, kDiskLimitMaxMB) gives "(≥ 0)".
    if (high >= kDiskLimitMaxMB) return QStringLiteral("(\u2265 %1)").arg(low);
    return QStringLiteral("(%1\u2013%2)").arg(low).arg(high);
}

QString TemperatureText(int32_t limit) {
    // A stored kLimitFromSensor leaves the field empty, so the grey placeholder set by
    // ShowSensorLimits shows through. Every other value, 0 included, is written out as a number.
    return limit == kLimitFromSensor ? QString() : QString::number(limit);
}

}  // namespace

// ---------------------------------------------------------------- building

void TfrmOptions::AddSlotLimitColumns(const char* group, QGridLayout* grid, int firstRow) {
    // The same builder serves both groups: any group other than "T" gets the fan columns.
    const bool temperatures = std::string_view(group) == "T";
    struct tColumn {
        const char* header;
        const char* fallback;
        const char* prefix;
        bool check;
    };
    // Temperatures get two line-edit columns, warning and critical. Fans get a minimum field and a
    // "critical" check box, marked by check.
    const tColumn columns[2] = {
        temperatures ? tColumn{"lblWarnT", "Warning \u00B0C", "edtWarnT", false}
                     : tColumn{"lblMinF", "Minimum rpm", "edtMinF", false},
        temperatures ? tColumn{"lblCritT", "Critical \u00B0C", "edtCritT", false}
                     : tColumn{"lblCritF", "Critical", "cbxCritF", true},
    };
    // Columns 0 to 2 hold each slot's check box, name field and colour panel from BuildSensorPage,
    // so the limit columns start at 3.
    constexpr int kFirstColumn = 3;
    for (int c = 0; c < 2; ++c) {
        const tColumn& column = columns[c];
        // The heads go in row 0, which BuildSensorPage leaves free for these groups by passing
        // firstRow 1.
        grid->addWidget(MakeLabel(QLatin1String(column.header), QLatin1String(column.fallback)), 0,
                        kFirstColumn + c, Qt::AlignLeft | Qt::AlignBottom);
        for (size_t slot = 0; slot < kSensorSlots; ++slot) {
            const int row = firstRow + static_cast<int>(slot);
            if (column.check) {
                // Check boxes are named through SlotName, so slot 0 becomes cbxCritF1, and
                // FillLimits and ApplyLimits find them under that name.
                grid->addWidget(MakeCheck(SlotName(column.prefix, slot), QString()), row,
                                kFirstColumn + c, Qt::AlignCenter);
                continue;
            }
            auto* field = Make<QLineEdit>(SlotName(column.prefix, slot));
            // Temperature fields are narrow; fan minimums, up to kFanLimitMax, take the wide
            // width.
            field->setFixedWidth(temperatures ? kLimitFieldWidth : kWideLimitFieldWidth);
            field->setAlignment(Qt::AlignRight);
            grid->addWidget(field, row, kFirstColumn + c);
        }
    }
    // What the fields mean, under them.
    QLabel* note =
        temperatures
            ? MakeLabel(QStringLiteral("lblLimitsT"),
                        QStringLiteral("The limits you type are whole \u00B0C (the sensor's own, "
                                       "shown in grey, may have a tenth); 0 switches a limit off; "
                                       "an empty field takes the sensor's own limit."))
            : MakeLabel(QStringLiteral("lblLimitsF"),
                        QStringLiteral("A fan that was turning and reads below its minimum has "
                                       "stalled; 0 switches the check off."));
    note->setWordWrap(true);
    // The note takes the row right after the last slot and spans columns 0 to kFirstColumn + 1,
    // which includes both limit columns.
    const int noteRow = firstRow + static_cast<int>(kSensorSlots);
    grid->addWidget(note, noteRow, 0, 1, kFirstColumn + 2);
    // Room to spare goes below the note, so the heads stay on their columns.
    grid->setRowStretch(noteRow + 1, 1);
}

void TfrmOptions::AddDiskLimitColumns(QGridLayout* grid, int firstRow) {
    // Column 3 follows the drive's check box, combo box and panel from BuildDiskPage; the head
    // spans the check-box column and the field column.
    constexpr int kFirstColumn = 3;
    grid->addWidget(MakeLabel(QStringLiteral("lblAlertDisk"), QStringLiteral("Alarm below MB")), 0,
                    kFirstColumn, 1, 2, Qt::AlignLeft | Qt::AlignBottom);
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        const int row = firstRow + static_cast<int>(slot);
        // The box sits in column 3 and the MB field in column 4 of the drive's row.
        // ConnectLimitHandlers enables the field only while the box is checked.
        grid->addWidget(MakeCheck(SlotName("cbxAlertDisk", slot), QString()), row, kFirstColumn);
        auto* field = Make<QLineEdit>(SlotName("edtAlertDisk", slot));
        field->setFixedWidth(kWideLimitFieldWidth);
        field->setAlignment(Qt::AlignRight);
        grid->addWidget(field, row, kFirstColumn + 1);
    }
}

void TfrmOptions::AddBatteryLimit(QGridLayout* grid, int row) {
    // The percentage field; its value is filled and applied through the edtWarnBat row of
    // kLimitFields.
    auto* field = Make<QLineEdit>(QStringLiteral("edtWarnBat"));
    field->setFixedWidth(kLimitFieldWidth);
    field->setAlignment(Qt::AlignRight);
    // The label is the field's buddy, so its mnemonic moves focus to the field.
    grid->addWidget(
        MakeLabel(QStringLiteral("lblWarnBat"), QStringLiteral("Battery warning below:"), field),
        row, 0);
    // The field, the "%" sign and a stretch share columns 1 and 2, so the field keeps its fixed
    // width and the sign stays beside it.
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(field);
    fieldRow->addWidget(new QLabel(QStringLiteral("%")));
    fieldRow->addStretch(1);
    grid->addLayout(fieldRow, row, 1, 1, 2);
}

QWidget* TfrmOptions::BuildAlarmsGroup() {
    auto* group = Make<QGroupBox>(QStringLiteral("gbxAlarms"));
    group->setTitle(QStringLiteral("Alarms"));
    QGridLayout* grid = FormGrid(group);
    // Both fields are filled and applied through kLimitFields, so these names must match its rows.
    // The fallback goes through fromUtf8 because it holds a degree sign.
    for (auto [label, fallback, name] :
         {std::tuple{"lblAlarmReadings",
                     "Readings beyond a limit before an alarm:", "edtAlarmReadings"},
          std::tuple{"lblAlarmHysteresis",
                     "Back inside by (\u00B0C, battery %):", "edtAlarmHysteresis"}}) {
        auto* field = Make<QLineEdit>(QLatin1String(name));
        field->setFixedWidth(kLimitFieldWidth);
        field->setAlignment(Qt::AlignRight);
        // rowCount grows with each row added, so each label and field pair lands below the one
        // before.
        const int row = grid->rowCount();
        grid->addWidget(MakeLabel(QLatin1String(label), QString::fromUtf8(fallback), field), row,
                        0);
        grid->addWidget(field, row, 1, Qt::AlignLeft);
    }
    grid->addWidget(MakeCheck(QStringLiteral("cbxAlarmNotify"),
                              QStringLiteral("Desktop notification for every change")),
                    grid->rowCount(), 0, 1, 2);
    // A free-text field: nothing in ApplyLimits reads or checks it.
    auto* command = Make<QLineEdit>(QStringLiteral("edtAlarmCommand"));
    const int commandRow = grid->rowCount();
    grid->addWidget(
        MakeLabel(QStringLiteral("lblAlarmCommand"), QStringLiteral("Command:"), command),
        commandRow, 0);
    grid->addWidget(command, commandRow, 1);
    QLabel* note = MakeLabel(
        QStringLiteral("lblAlarmCommandNote"),
        QStringLiteral("A program and its arguments, started without a shell (no pipes, no "
                       "redirections) for every change; CALORIX_SLOT, CALORIX_NAME, "
                       "CALORIX_LEVEL, CALORIX_VALUE, CALORIX_LIMIT and CALORIX_UNIT tell it "
                       "about the alarm."));
    note->setWordWrap(true);
    // The note goes in column 1 only, under the command field it explains.
    grid->addWidget(note, grid->rowCount(), 1);
    return group;
}

QWidget* TfrmOptions::BuildEmergencyGroup() {
    auto* group = Make<QGroupBox>(QStringLiteral("gbxEmergency"));
    group->setTitle(QStringLiteral("Emergency power-off"));
    auto* box = new QVBoxLayout(group);
    // ConnectLimitHandlers ties the countdown field and both of its labels to this box's toggled
    // signal.
    box->addWidget(MakeCheck(QStringLiteral("cbxEmergencyActive"),
                             QStringLiteral("Power off while a critical alarm holds")));
    auto* delayRow = new QHBoxLayout;
    auto* delay = Make<QLineEdit>(QStringLiteral("edtEmergencyDelay"));
    delay->setFixedWidth(kLimitFieldWidth);
    delay->setAlignment(Qt::AlignRight);
    delayRow->addWidget(
        MakeLabel(QStringLiteral("lblEmergencyDelay"), QStringLiteral("Countdown:"), delay));
    delayRow->addWidget(delay);
    delayRow->addWidget(
        MakeLabel(QStringLiteral("lblEmergencyDelayUnit"), QStringLiteral("seconds")));
    delayRow->addStretch(1);
    box->addLayout(delayRow);
    box->addWidget(MakeCheck(QStringLiteral("cbxEmergencySuspend"),
                             QStringLiteral("Suspend to RAM instead of powering off")));
    auto* testRow = new QHBoxLayout;
    auto* test = Make<QPushButton>(QStringLiteral("btnPOTest"));
    test->setText(QStringLiteral("Test..."));
    testRow->addWidget(test);
    testRow->addStretch(1);
    box->addLayout(testRow);
    return group;
}

// Controls are looked up by name, so the pages have to be built first. Each lambda holds its own
// copy of the widget list, so the connections remain after this call returns.
void TfrmOptions::ConnectLimitHandlers() {
    // A free-space alarm's field, and the countdown, only while switched on.
    const auto follow = [this](const QString& box, std::vector<QWidget*> widgets) {
        connect(Control<QCheckBox>(box.toStdString()), &QCheckBox::toggled, this,
                [widgets](bool on) {
                    // This only reacts to a change and sets no starting state. FillLimits emits
                    // toggled itself after setting each box so the fields match from the start.
                    for (QWidget* widget : widgets) widget->setEnabled(on);
                });
    };
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        follow(SlotName("cbxAlertDisk", slot),
               {Control<QWidget>(SlotName("edtAlertDisk", slot).toStdString())});
    }
    follow(QStringLiteral("cbxEmergencyActive"),
           {Control<QWidget>("edtEmergencyDelay"), Control<QWidget>("lblEmergencyDelay"),
            Control<QWidget>("lblEmergencyDelayUnit")});
}

// ---------------------------------------------------------------- fill and apply

void TfrmOptions::FillLimits() {
    // Copies settings into the limit fields. Call it before ApplyLimits, which reads the fields
    // back.
    const tSettings& s = m_context.settings;
    const auto field = [this](const QString& name) {
        return Control<QLineEdit>(name.toStdString());
    };
    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        // A slot with no limit of its own stays empty here, and its placeholder shows the sensor's
        // limit.
        field(SlotName("edtWarnT", slot))->setText(TemperatureText(s.warnT[slot]));
        field(SlotName("edtCritT", slot))->setText(TemperatureText(s.critT[slot]));
        // A fan minimum is always written as a number, so 0 shows as "0", meaning the check is
        // off.
        field(SlotName("edtMinF", slot))->setText(QString::number(s.minF[slot]));
        Control<QCheckBox>(SlotName("cbxCritF", slot).toStdString())->setChecked(s.critF[slot]);
    }
    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        auto* box = Control<QCheckBox>(SlotName("cbxAlertDisk", slot).toStdString());
        box->setChecked(s.enalDisk[slot]);
        // The settings keep free space in KB; the field shows MB through DiskLimitMB.
        field(SlotName("edtAlertDisk", slot))
            ->setText(QString::number(DiskLimitMB(s.alertDisk[slot])));
        // setChecked emits toggled only when the state changes, so the signal is sent here by hand
        // to set the field's enabled state even when the box was already in that state.
        emit box->toggled(box->isChecked());
    }
    for (const tLimitField& limit : kLimitFields) {
        // Reads the int32 setting through the row's member pointer.
        Control<QLineEdit>(limit.name)->setText(QString::number(s.*limit.field));
    }
    auto* emergency = Control<QCheckBox>("cbxEmergencyActive");
    emit emergency->toggled(emergency->isChecked());
}

// Each field is read on its own. A good value is stored. A bad one leaves its setting as it was
// and adds a line to the message. Either way, the field is then rewritten from the setting, so a
// refused entry is replaced by the value that was kept.
void TfrmOptions::ApplyLimits() {
    tSettings& s = m_context.settings;
    // What did not read: a line each, and the first field, to show.
    QStringList bad;
    QWidget* firstBad = nullptr;
    // refuse runs before the field is rewritten, so the message quotes what was typed, for example
    // T1, Warning °C: “400” (0–327).
    const auto refuse = [&](QLineEdit* edit, const QString& what, int64_t low, int64_t high) {
        bad << QStringLiteral("%1: \u201C%2\u201D %3").arg(what, edit->text(), Range(low, high));
        if (firstBad == nullptr) firstBad = edit;
    };
    // Uses the label's current text, so the message names the field in the language the dialog is
    // showing.
    const auto caption = [this](const char* label) { return Bare(Control<QLabel>(label)->text()); };
    // The name of a slot in a message: its number and the name it is given.
    const auto slotName = [this](const char* group, size_t slot) {
        // For group "T", slot 0 named "CPU" gives "T1 CPU". An empty name, or the name "T1"
        // itself, gives just "T1". The name field is edtT1, built by BuildSensorPage.
        const QString number = QLatin1String(group) + QString::number(slot + 1);
        const QString name =
            Control<QLineEdit>(SlotName((std::string("edt") + group).c_str(), slot).toStdString())
                ->text()
                .trimmed();
        return name.isEmpty() || name == number ? number : number + QLatin1Char(' ') + name;
    };

    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        // limits points at warnT or critT, so one body reads both columns of the slot.
        for (auto [prefix, label, limits] : {std::tuple{"edtWarnT", "lblWarnT", &s.warnT},
                                             std::tuple{"edtCritT", "lblCritT", &s.critT}}) {
            auto* edit = Control<QLineEdit>(SlotName(prefix, slot).toStdString());
            // An empty field reads as kLimitFromSensor, so clearing it hands the limit back to the
            // sensor; 0 to kTemperatureLimitMax are stored as typed.
            const std::optional<int64_t> value = ReadLimitField(
                edit->text().toStdString(), 0, kTemperatureLimitMax, int64_t{kLimitFromSensor});
            if (value) {
                (*limits)[slot] = static_cast<int32_t>(*value);
            } else {
                refuse(edit, slotName("T", slot) + QStringLiteral(", ") + caption(label), 0,
                       kTemperatureLimitMax);
            }
            // Runs after a refusal too, so the field shows the limit that is still in force.
            edit->setText(TemperatureText((*limits)[slot]));
        }
        auto* minimum = Control<QLineEdit>(SlotName("edtMinF", slot).toStdString());
        // Here an empty field reads as 0, which switches the stall check off.
        if (const std::optional<int64_t> value =
                ReadLimitField(minimum->text().toStdString(), 0, kFanLimitMax, 0)) {
            s.minF[slot] = static_cast<int32_t>(*value);
        } else {
            refuse(minimum, slotName("F", slot) + QStringLiteral(", ") + caption("lblMinF"), 0,
                   kFanLimitMax);
        }
        minimum->setText(QString::number(s.minF[slot]));
        // A check box cannot fail to read, so its state is stored as it stands.
        s.critF[slot] = Control<QCheckBox>(SlotName("cbxCritF", slot).toStdString())->isChecked();
    }

    for (size_t slot = 0; slot < kDiskSlots; ++slot) {
        // The switch is stored before the MB field is read, so the box's new state is kept even
        // when the number is refused.
        s.enalDisk[slot] =
            Control<QCheckBox>(SlotName("cbxAlertDisk", slot).toStdString())->isChecked();
        auto* edit = Control<QLineEdit>(SlotName("edtAlertDisk", slot).toStdString());
        // nullopt as the empty value means an empty free-space field is refused rather than taken
        // as 0.
        if (const std::optional<int64_t> mb =
                ReadLimitField(edit->text().toStdString(), 0, kDiskLimitMaxMB, std::nullopt)) {
            // DiskLimitKB gets the MB that was read together with the slot's current KB value.
            s.alertDisk[slot] = DiskLimitKB(*mb, s.alertDisk[slot]);
        } else {
            // The message names the drive by its combo text, giving "Disk2" followed by that text,
            // or just "Disk2" when the combo is empty.
            const QString drive = Control<QComboBox>(SlotName("cmbDisk", slot).toStdString())
                                      ->currentText()
                                      .trimmed();
            QString what = QStringLiteral("Disk%1").arg(slot + 1);
            if (!drive.isEmpty()) what += QLatin1Char(' ') + drive;
            refuse(edit, what + QStringLiteral(", ") + caption("lblAlertDisk"), 0, kDiskLimitMaxMB);
        }
        edit->setText(QString::number(DiskLimitMB(s.alertDisk[slot])));
    }

    for (const tLimitField& limit : kLimitFields) {
        auto* edit = Control<QLineEdit>(limit.name);
        const std::optional<int64_t> value =
            ReadLimitField(edit->text().toStdString(), limit.low, limit.high,
                           limit.emptyIsOff ? std::optional<int64_t>(0) : std::nullopt);
        if (value) {
            s.*limit.field = static_cast<int32_t>(*value);
        } else {
            refuse(edit, caption(limit.label), limit.low, limit.high);
        }
        edit->setText(QString::number(s.*limit.field));
    }

    // When nothing was refused, the page stays put and no message appears.
    if (firstBad == nullptr) return;
    // The page of the first field that did not read comes to the front, the
    // field ready to be typed over, before the message names them all.
    for (int page = 0; page < m_pages->count(); ++page) {
        // Each field belongs to exactly one tab page, so only that page's index is set.
        if (m_pages->widget(page)->isAncestorOf(firstBad)) m_pages->setCurrentIndex(page);
    }
    firstBad->setFocus();
    // All refusals are joined into one message, one line each, in the order the fields were read.
    ShowError("ValidNumber", bad.join(QLatin1Char('\n')).toStdString());
}

// Only the placeholder changes, and Qt shows it only while the field is empty, which is exactly
// while the slot takes the sensor's limit.
void TfrmOptions::ShowSensorLimits(const tLiveCaptions& captions) {
    // A limit of the sensor's that is ignored as implausible shows as such,
    // never as a limit that applies.
    const auto show = [this](const char* prefix, size_t slot, const std::string& acting,
                             const std::string& ignored) {
        Control<QLineEdit>(SlotName(prefix, slot).toStdString())
            ->setPlaceholderText(ToQt(ignored.empty() ? acting : ignored));
    };
    for (size_t slot = 0; slot < kSensorSlots; ++slot) {
        show("edtWarnT", slot, captions.sensorMaxT[slot], captions.ignoredMaxT[slot]);
        show("edtCritT", slot, captions.sensorCritT[slot], captions.ignoredCritT[slot]);
    }
}

}  // namespace cx
