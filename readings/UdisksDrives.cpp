/*
 * Turns the drive list kept by the udisksd watch into extra chips, one for each drive with SMART
 * on whose temperature hwmon does not already show. Read starts the watch on its first call,
 * copies its latest snapshot, writes each change of bus state to the event log, and passes the
 * drives and the current time to UdisksDriveChips. That function names each chip as udev names the
 * drive under /dev/disk/by-id, keeps ids distinct within one pass, and marks the temperature
 * present only when it is recent and in range.
 */
#include "readings/UdisksDrives.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "readings/ChipLimits.h"
#include "readings/SystemFiles.h"
#include "readings/TimeFunctions.h"

namespace cx {

namespace {

// udisksd gives SmartTemperature in kelvin; 313.15 K minus this is 40 °C.
constexpr double kKelvinOffset = 273.15;
// No drive works below its rated storage temperature of about -40 °C; a
// SMART value beyond the ceiling of any chip limit is garbage, not heat.
constexpr double kDriveFloorCelsius = -40;
// The chip-limit ceiling is in millidegrees; dividing by 1000 gives degrees Celsius.
constexpr double kDriveCeilingCelsius = kChipLimitCeilingMilli / 1000.0;

// As udev writes a name under /dev/disk/by-id: blanks at the ends dropped,
// each run of blanks inside one '_', and characters outside its safe set '_'.
std::string ByIdPart(const std::string& text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            // A blank only arms a pending '_' once something has been written, so leading blanks
            // give nothing, and trailing blanks give nothing because the '_' is written only
            // before the next kept character: "  WDC  WD10 " becomes "WDC_WD10".
            blank = !out.empty();
            continue;
        }
        if (blank) out += '_';
        blank = false;
        const bool safe = std::isalnum(static_cast<unsigned char>(c)) ||
                          std::string_view("#+-.:=@_").find(c) != std::string_view::npos;
        // Any other character, such as '/', becomes '_' one for one.
        out += safe ? c : '_';
    }
    return out;
}

}  // namespace

std::string UdisksDriveChipId(const tUdisksDrive& drive) {
    const std::string model = ByIdPart(drive.model), serial = ByIdPart(drive.serial);
    // Both parts must survive the cleanup: model "ST1000 DM" and serial "Z1D" give
    // "ata-ST1000_DM_Z1D".
    if (!model.empty() && !serial.empty()) return "ata-" + model + "_" + serial;
    const std::string wwn = ByIdPart(drive.wwn);
    // A WWN with or without its "0x" gets exactly one: "5000c500" and "0x5000c500" both give
    // "wwn-0x5000c500".
    if (!wwn.empty()) return wwn.starts_with("0x") ? "wwn-" + wwn : "wwn-0x" + wwn;
    // The last segment of the object path; with no slash the whole path is used.
    const size_t slash = drive.objectPath.rfind('/');
    return "udisks-" +
           ByIdPart(drive.objectPath.substr(slash == std::string::npos ? 0 : slash + 1));
}

bool HwmonShowsDrive(const std::string& root, const tUdisksDrive& drive) {
    for (const std::string& name : drive.blockDevices) {
        std::error_code ec;
        const std::filesystem::path folder =
            RootedPath(root, "/sys/class/block/" + name + "/device/hwmon");
        // An error, such as a block device without a hwmon folder, ends the loop with ec set, so
        // that device counts as not shown and the next one is tried.
        for (std::filesystem::directory_iterator entry(folder, ec), end; !ec && entry != end;
             entry.increment(ec)) {
            if (entry->path().filename().string().starts_with("hwmon")) return true;
        }
    }
    return false;
}

std::vector<tExtraChip> UdisksDriveChips(const std::vector<tUdisksDrive>& drives,
                                         const std::string& root, double nowSeconds) {
    std::vector<tExtraChip> chips;
    std::set<std::string> ids;
    for (const tUdisksDrive& drive : drives) {
        // A drive without SMART support or with SMART off gives no chip at all, not a lost sensor.
        if (!drive.smartSupported || !drive.smartEnabled) continue;
        if (HwmonShowsDrive(root, drive)) continue;
        tExtraChip chip;
        chip.source = "udisks2";
        chip.name = "drive";
        chip.id = UdisksDriveChipId(drive);
        // Two drives that udev would give one name (clones of a serial)
        // still get two chips.
        if (!ids.insert(chip.id).second) {
            tUdisksDrive bare = drive;
            bare.model.clear();
            bare.wwn.clear();
            chip.id = UdisksDriveChipId(bare);
            ids.insert(chip.id);
        }
        tExtraSensor sensor;
        sensor.kind = tExtraKind::Temperature;
        sensor.sensor = "temp1";
        // Without a model the label falls back to udisksd's Id.
        sensor.label = !drive.model.empty() ? drive.model : drive.id;
        const double celsius = drive.smartTemperature - kKelvinOffset;
        // Seconds since udisksd last read SMART; SmartUpdated 0 means never and is refused on its
        // own below.
        const double age = nowSeconds - static_cast<double>(drive.smartUpdated);
        // For example 318.15 K read 1000 s ago is 45 °C and present; the same value read 2200 s
        // ago is past the 2100 s limit and lost.
        sensor.present = drive.smartUpdated != 0 && drive.smartTemperature > 0 &&
                         age <= static_cast<double>(kUdisksSmartMaxAgeSeconds) &&
                         celsius >= kDriveFloorCelsius && celsius <= kDriveCeilingCelsius;
        // A lost sensor carries 0.
        sensor.value = sensor.present ? celsius : 0;
        // The failing flag is passed on even when the temperature is lost.
        sensor.failing = drive.smartFailing;
        chip.sensors.push_back(std::move(sensor));
        chips.push_back(std::move(chip));
    }
    return chips;
}

void tUdisksDrivesSource::Read(tReadingContext& context) {
    // The first call blocks until the watch's first answer, at most kFirstAnswerMilliseconds, so
    // the first pass can already list drives; later calls only copy the snapshot.
    if (!m_watch) {
        m_watch = std::make_unique<tUdisksWatch>();
        m_watch->WaitForFirstAnswer(kFirstAnswerMilliseconds);
    }
    tUdisksSnapshot snapshot = m_watch->Snapshot();
    // Comparing with what was last logged writes each state and reason once per change; Starting
    // and other states are tracked but not written.
    if (snapshot.state != m_reportedState || snapshot.reason != m_reportedReason) {
        m_reportedState = snapshot.state;
        m_reportedReason = snapshot.reason;
        if (snapshot.state == tUdisksBusState::NoBus ||
            snapshot.state == tUdisksBusState::NoService)
            context.events.WriteEvent("udisks2: no drives: " + snapshot.reason);
        if (snapshot.state == tUdisksBusState::Serving)
            context.events.WriteEvent("udisks2: udisksd answers on the system bus");
    }
    // NowUTC is taken as a day count; less kUnixEpochDays, times 86400, it is seconds since the
    // Unix epoch, the scale of SmartUpdated.
    const double nowSeconds = (NowUTC(context.clock) - kUnixEpochDays) * 86400.0;
    for (tExtraChip& chip : UdisksDriveChips(snapshot.drives, context.root, nowSeconds))
        context.rs.extraChips.push_back(std::move(chip));
}

}  // namespace cx
