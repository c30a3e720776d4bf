#pragma once
// Drives through udisks2, without root: the SMART temperature and failing
// flag of each ATA drive that udisksd publishes on the system bus, for the
// drives whose temperature hwmon does not show (no drivetemp module). Each
// drive is a chip of its own (readings/ExtraChips.h): source "udisks2", name
// "drive", one temperature "temp1" labelled with the drive's model, its id
// the drive's name under /dev/disk/by-id.
//
// udisksd refreshes SMART every ten minutes without waking a sleeping drive,
// so a drive that sleeps keeps the value it had when it fell asleep and an
// old SmartUpdated. A value older than kUdisksSmartMaxAgeSeconds is not a
// reading any more: the sensor is lost (present = false) until udisksd reads
// the drive again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "readings/ExtraChips.h"
#include "readings/ReadingContext.h"
#include "readings/UdisksDrivesBus.h"

namespace cx {

// Three of udisksd's ten-minute refreshes and the time one takes.
inline constexpr uint64_t kUdisksSmartMaxAgeSeconds = 35 * 60;

// The drive's name as /dev/disk/by-id gives it: "ata-<model>_<serial>" with
// blanks as '_', else "wwn-0x<wwn>", else "udisks-<object name>".
std::string UdisksDriveChipId(const tUdisksDrive& drive);

// Whether hwmon shows the drive's temperature already: a hwmon chip (the
// drivetemp module's) under the device of one of its block devices,
// <root>/sys/class/block/<name>/device/hwmon/hwmon*.
bool HwmonShowsDrive(const std::string& root, const tUdisksDrive& drive);

// The chips of `drives` at `nowSeconds` (seconds since the epoch): drives
// without SMART, or whose temperature hwmon shows, give none. A temperature
// never updated, 0 K, too old or outside -40..150 °C is lost; a drive whose
// SMART says it is failing has failing = true.
std::vector<tExtraChip> UdisksDriveChips(const std::vector<tUdisksDrive>& drives,
                                         const std::string& root, double nowSeconds);

class tUdisksDrivesSource : public IReadingSource {
public:
    // Appends the drives' chips to the reading set's extraChips. The bus is
    // watched on a thread started at the first call, which waits for its
    // first answer at most kFirstAnswerMilliseconds; later calls never
    // wait. Why there are no drives (no system bus, no udisksd) is written
    // to the event log once each time it changes.
    void Read(tReadingContext& context) override;

    static constexpr int kFirstAnswerMilliseconds = 1000;

private:
    std::unique_ptr<tUdisksWatch> m_watch;
    tUdisksBusState m_reportedState = tUdisksBusState::Starting;
    std::string m_reportedReason;
};

}  // namespace cx
