#pragma once
// The ATA drives udisksd publishes on the system bus, kept up to date on a
// thread of their own: one GetManagedObjects when the service appears, then
// its InterfacesAdded, InterfacesRemoved and PropertiesChanged signals. Only
// the properties udisksd caches are read; nothing is called that would make
// it touch a drive (no SmartUpdate, no power-state query), and udisksd is
// never started by us (the calls carry no auto-start). The reading pass
// takes a copy of the last state and never waits on the bus.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cx {

// One drive with the org.freedesktop.UDisks2.Drive.Ata interface.
struct tUdisksDrive {
    std::string objectPath;  // "/org/freedesktop/UDisks2/drives/<name>"
    // From org.freedesktop.UDisks2.Drive.
    std::string id, model, serial, wwn;
    // From org.freedesktop.UDisks2.Drive.Ata.
    bool smartSupported = false, smartEnabled = false, smartFailing = false;
    uint64_t smartUpdated = 0;    // seconds since the epoch; 0: never
    double smartTemperature = 0;  // kelvin; 0: unknown
    // The kernel names ("sda") of the block devices whose Drive is this one.
    std::vector<std::string> blockDevices;
};

enum class tUdisksBusState {
    Starting,   // no answer yet
    NoBus,      // the system bus cannot be reached
    NoService,  // nobody owns org.freedesktop.UDisks2, or it did not answer
    Serving,    // the drives below are udisksd's
};

struct tUdisksSnapshot {
    tUdisksBusState state = tUdisksBusState::Starting;
    // Why the state is NoBus or NoService, for the debug log.
    std::string reason;
    std::vector<tUdisksDrive> drives;  // ordered by object path
};

class tUdisksWatch {
public:
    // Starts the thread, which connects to the system bus (the one
    // DBUS_SYSTEM_BUS_ADDRESS names, else the standard one).
    tUdisksWatch();
    ~tUdisksWatch();
    tUdisksWatch(const tUdisksWatch&) = delete;
    tUdisksWatch& operator=(const tUdisksWatch&) = delete;

    // The state as last learnt; never waits on the bus.
    tUdisksSnapshot Snapshot() const;
    // Waits at most `milliseconds` until the state is no longer Starting.
    void WaitForFirstAnswer(int milliseconds) const;

    // How long the thread waits before it tries an unreachable bus again, or
    // asks a service that did not answer once more.
    static constexpr int kRetrySeconds = 60;

private:
    struct tBus;
    void Run();

    std::unique_ptr<tBus> m_bus;  // touched by the thread only
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_answered;
    tUdisksSnapshot m_snapshot;  // under m_mutex
    int m_stopFd = -1;           // an eventfd that ends the thread
    std::thread m_thread;
};

}  // namespace cx
