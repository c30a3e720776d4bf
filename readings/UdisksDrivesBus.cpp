/*
 * Keeps a live copy of udisksd's drive objects on a thread of its own through sd-bus, so a reader
 * only copies a snapshot and never waits on the bus. Run connects, subscribes to NameOwnerChanged,
 * InterfacesAdded, InterfacesRemoved and PropertiesChanged, then asks GetManagedObjects; the
 * answer fills tBus::objects, and the signals patch it. After each change Publish rebuilds a
 * tUdisksSnapshot, pairing every object with both Drive and Ata with the whole-disk block devices
 * that name it, and swaps it into the owner under m_mutex, the one piece the thread shares.
 * Failures set a state and reason and schedule a reconnect or a new question after kRetrySeconds,
 * and an eventfd written by the destructor ends the thread's poll loop.
 */
#include "readings/UdisksDrivesBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <string_view>
#include <type_traits>

namespace cx {

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2";
constexpr std::string_view kObjectPrefix = "/org/freedesktop/UDisks2/";
constexpr std::string_view kDriveInterface = "org.freedesktop.UDisks2.Drive";
constexpr std::string_view kAtaInterface = "org.freedesktop.UDisks2.Drive.Ata";
constexpr std::string_view kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr std::string_view kPartitionInterface = "org.freedesktop.UDisks2.Partition";
// A udisksd that takes longer than this over its object list is taken as
// not answering; the thread asks again after kRetrySeconds.
constexpr uint64_t kCallTimeoutMicroseconds = 10ull * 1000 * 1000;

// The monotonic clock keeps retry deadlines immune to wall-clock changes and is the clock of the
// deadline sd_bus_get_timeout gives, so Run can take the minimum of both.
uint64_t MonotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000ull +
           static_cast<uint64_t>(now.tv_nsec) / 1000ull;
}

// What one udisksd object is, as far as the drives are concerned.
struct tUdisksObject {
    // Which of the interfaces this object has now: Drive and Ata together make a drive in Publish,
    // and Block without Partition ties a whole disk's kernel name to its drive.
    bool drive = false, ata = false, block = false, partition = false;
    tUdisksDrive values;
    std::string blockDrive;  // Block.Drive: the drive object it belongs to
    std::string blockName;   // Block.Device without "/dev/"
};

// Reads the variant the message stands at into `out` when it holds
// `signature`, else skips it. Negative: the message is malformed.
template <typename T>
int ReadVariant(sd_bus_message* m, const char* signature, T& out) {
    // A property of another type is skipped rather than failing, so the field keeps its old value
    // and the caller's dictionary loop goes on.
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return r;
    if (type != SD_BUS_TYPE_VARIANT || contents == nullptr || std::strcmp(contents, signature) != 0)
        return sd_bus_message_skip(m, "v");
    if ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, signature)) < 0) return r;
    if constexpr (std::is_same_v<T, std::string>) {
        // Block.Device comes as "ay", raw bytes that may end in NUL; KernelName trims them.
        if (std::strcmp(signature, "ay") == 0) {
            const void* bytes = nullptr;
            size_t size = 0;
            if ((r = sd_bus_message_read_array(m, 'y', &bytes, &size)) < 0) return r;
            out.assign(static_cast<const char*>(bytes), size);
        } else {
            const char* text = nullptr;
            if ((r = sd_bus_message_read_basic(m, signature[0], &text)) < 0) return r;
            out = text != nullptr ? text : "";
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        // A D-Bus boolean is read as an int.
        int value = 0;
        if ((r = sd_bus_message_read_basic(m, 'b', &value)) < 0) return r;
        out = value != 0;
    } else {
        // Numeric types are read straight into out, so T must match the signature: uint64_t for
        // 't', double for 'd'.
        if ((r = sd_bus_message_read_basic(m, signature[0], &out)) < 0) return r;
    }
    return sd_bus_message_exit_container(m);
}

// The kernel name of a block device file ("/dev/sda" -> "sda"); udisksd
// gives it as bytes with a closing NUL.
std::string KernelName(std::string device) {
    while (!device.empty() && device.back() == '\0') device.pop_back();
    // "/dev/sda\0" becomes "sda".
    const size_t slash = device.rfind('/');
    std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
    // ".", ".." and a name with a NUL inside come back empty, which Publish skips, so no such name
    // reaches a sysfs path.
    if (name == "." || name == ".." || name.find('\0') != std::string::npos) return {};
    return name;
}

// Reads one interface's a{sv} of properties into `object`; the properties
// of other interfaces, and unknown ones, are skipped.
int ReadInterface(sd_bus_message* m, std::string_view interface, tUdisksObject& object) {
    const bool drive = interface == kDriveInterface, ata = interface == kAtaInterface;
    const bool block = interface == kBlockInterface;
    // An interface of no interest is skipped whole.
    if (!drive && !ata && !block) return sd_bus_message_skip(m, "a{sv}");
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}");
    if (r < 0) return r;
    tUdisksDrive& d = object.values;
    // Entering returns 0 at the end of the array, ending the loop with r == 0; a negative r means
    // a malformed message.
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &name)) < 0) return r;
        const std::string_view key = name != nullptr ? name : "";
        if (drive && key == "Id") {
            r = ReadVariant(m, "s", d.id);
        } else if (drive && key == "Model") {
            r = ReadVariant(m, "s", d.model);
        } else if (drive && key == "Serial") {
            r = ReadVariant(m, "s", d.serial);
        } else if (drive && key == "WWN") {
            r = ReadVariant(m, "s", d.wwn);
        } else if (ata && key == "SmartSupported") {
            r = ReadVariant(m, "b", d.smartSupported);
        } else if (ata && key == "SmartEnabled") {
            r = ReadVariant(m, "b", d.smartEnabled);
        } else if (ata && key == "SmartFailing") {
            r = ReadVariant(m, "b", d.smartFailing);
        } else if (ata && key == "SmartUpdated") {
            r = ReadVariant(m, "t", d.smartUpdated);
        } else if (ata && key == "SmartTemperature") {
            r = ReadVariant(m, "d", d.smartTemperature);
        } else if (block && key == "Drive") {
            r = ReadVariant(m, "o", object.blockDrive);
        } else if (block && key == "Device") {
            std::string device;
            r = ReadVariant(m, "ay", device);
            // The kernel name is set only when the bytes were read.
            if (r >= 0) object.blockName = KernelName(device);
        } else {
            r = sd_bus_message_skip(m, "v");
        }
        if (r < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    // The interface flags are set only after its whole dictionary was read.
    if (drive) object.drive = true;
    if (ata) object.ata = true;
    if (block) object.block = true;
    return sd_bus_message_exit_container(m);
}

// Reads an a{sa{sv}} of interfaces into `object`.
int ReadInterfaces(sd_bus_message* m, tUdisksObject& object) {
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}")) > 0) {
        const char* interface = nullptr;
        if ((r = sd_bus_message_read_basic(m, 's', &interface)) < 0) return r;
        const std::string_view name = interface != nullptr ? interface : "";
        // Only the presence of Partition matters; ReadInterface skips its properties.
        if (name == kPartitionInterface) object.partition = true;
        if ((r = ReadInterface(m, name, object)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

// The thread's side: the connection, what udisksd said so far, and when to
// try again. Its callbacks run inside sd_bus_process on the thread.
struct tUdisksWatch::tBus {
    // Holds the owning watch so Publish can reach its snapshot, mutex and condition variable.
    explicit tBus(tUdisksWatch& watch) : owner(watch) {}
    ~tBus() { Drop(); }

    tUdisksWatch& owner;
    sd_bus* bus = nullptr;
    // Kept so Ask and Drop can let go of an outstanding call before making a new one or closing.
    sd_bus_slot* pending = nullptr;  // the GetManagedObjects call in flight
    std::map<std::string, tUdisksObject> objects;
    tUdisksBusState state = tUdisksBusState::Starting;
    std::string reason;
    // Run compares this with MonotonicMicroseconds each turn and then reconnects (no bus) or asks
    // again.
    uint64_t retryAt = 0;  // monotonic microseconds; 0: nothing to retry

    void Connect();
    void Drop();
    void Ask();
    void Publish();
    void SetState(tUdisksBusState newState, std::string why) {
        state = newState;
        reason = std::move(why);
    }

    static int OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*);
    static int OnManagedObjects(sd_bus_message* m, void* self, sd_bus_error*);
    static int OnInterfacesAdded(sd_bus_message* m, void* self, sd_bus_error*);
    static int OnInterfacesRemoved(sd_bus_message* m, void* self, sd_bus_error*);
    static int OnPropertiesChanged(sd_bus_message* m, void* self, sd_bus_error*);
};

void tUdisksWatch::tBus::Connect() {
    // A fresh attempt clears any pending retry; each failure below sets a new one.
    retryAt = 0;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        bus = nullptr;
        SetState(tUdisksBusState::NoBus, std::string("no system bus: ") + std::strerror(-r));
        // With no connection the object list is emptied, so Publish reports no drives with the
        // reason.
        objects.clear();
        retryAt = MonotonicMicroseconds() + kRetrySeconds * 1000000ull;
        Publish();
        return;
    }
    // The matches go out before the question, so no change between the
    // answer and the first signal is missed.
    const std::string owner = std::string("type='signal',sender='org.freedesktop.DBus',") +
                              "interface='org.freedesktop.DBus',member='NameOwnerChanged'," +
                              "arg0='" + kService + "'";
    // Completed below with member='InterfacesAdded' or member='InterfacesRemoved' for two matches.
    const std::string manager = std::string("type='signal',sender='") + kService +
                                "',interface='org.freedesktop.DBus.ObjectManager',path='" +
                                kManagerPath + "'";
    // path_namespace covers every object below the manager path, where the drive and block objects
    // live.
    const std::string properties = std::string("type='signal',sender='") + kService +
                                   "',interface='org.freedesktop.DBus.Properties',member='"
                                   "PropertiesChanged',path_namespace='" +
                                   kManagerPath + "'";
    // The matches pass a null slot, so they belong to the bus and end when Drop closes it; this
    // tBus is the userdata each callback casts back.
    r = sd_bus_add_match_async(bus, nullptr, owner.c_str(), OnOwnerChanged, nullptr, this);
    if (r >= 0)
        r = sd_bus_add_match_async(bus, nullptr, (manager + ",member='InterfacesAdded'").c_str(),
                                   OnInterfacesAdded, nullptr, this);
    if (r >= 0)
        r = sd_bus_add_match_async(bus, nullptr, (manager + ",member='InterfacesRemoved'").c_str(),
                                   OnInterfacesRemoved, nullptr, this);
    if (r >= 0)
        r = sd_bus_add_match_async(bus, nullptr, properties.c_str(), OnPropertiesChanged, nullptr,
                                   this);
    // Any failed match drops the whole connection and retries later, not a bus with only some
    // subscriptions.
    if (r < 0) {
        Drop();
        SetState(tUdisksBusState::NoBus, std::string("system bus: ") + std::strerror(-r));
        retryAt = MonotonicMicroseconds() + kRetrySeconds * 1000000ull;
        Publish();
        return;
    }
    Ask();
}

void tUdisksWatch::tBus::Drop() {
    if (pending != nullptr) pending = sd_bus_slot_unref(pending);
    // Without a flush: a hung bus must not hold the thread (or the
    // program's end) over messages nobody waits for.
    if (bus != nullptr) bus = sd_bus_close_unref(bus);
}

void tUdisksWatch::tBus::Ask() {
    retryAt = 0;
    // At most one GetManagedObjects call is pending; a newer question replaces an older one.
    if (pending != nullptr) pending = sd_bus_slot_unref(pending);
    sd_bus_message* call = nullptr;
    int r =
        sd_bus_message_new_method_call(bus, &call, kService, kManagerPath,
                                       "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
    // Never start udisksd ourselves: a machine without it has no drives
    // for us, and its NameOwnerChanged tells when it comes.
    if (r >= 0) r = sd_bus_message_set_auto_start(call, 0);
    if (r >= 0)
        r = sd_bus_call_async(bus, &pending, call, OnManagedObjects, this,
                              kCallTimeoutMicroseconds);
    // The message is released here whether or not sending worked.
    if (call != nullptr) sd_bus_message_unref(call);
    // A call that cannot even be sent leaves the state NoService and retries after kRetrySeconds.
    if (r < 0) {
        pending = nullptr;
        SetState(tUdisksBusState::NoService, std::string("asking udisksd: ") + std::strerror(-r));
        retryAt = MonotonicMicroseconds() + kRetrySeconds * 1000000ull;
        Publish();
    }
}

void tUdisksWatch::tBus::Publish() {
    tUdisksSnapshot snapshot;
    snapshot.state = state;
    snapshot.reason = reason;
    // The map is ordered by path, so drives come out in path order.
    for (const auto& [path, object] : objects) {
        if (!object.drive || !object.ata) continue;
        tUdisksDrive drive = object.values;
        drive.objectPath = path;
        for (const auto& [blockPath, block] : objects) {
            // Only whole disks of this drive count; its partitions, and blocks without a usable
            // kernel name, are left out.
            if (block.block && !block.partition && block.blockDrive == path &&
                !block.blockName.empty())
                drive.blockDevices.push_back(block.blockName);
        }
        snapshot.drives.push_back(std::move(drive));
    }
    {
        // The only write to shared state; the snapshot is built before taking the lock, which is
        // held just for the move.
        const std::lock_guard lock(owner.m_mutex);
        owner.m_snapshot = std::move(snapshot);
    }
    // Wakes WaitForFirstAnswer, whose predicate sees the state leave Starting.
    owner.m_answered.notify_all();
}

int tUdisksWatch::tBus::OnOwnerChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<tBus*>(self);
    const char *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
    // A malformed signal is ignored.
    if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // A non-empty new owner means udisksd has come or restarted, so the full list is asked for
    // again; an empty one means it left.
    if (newOwner != nullptr && *newOwner != '\0') {
        b.Ask();
        return 0;
    }
    if (b.pending != nullptr) b.pending = sd_bus_slot_unref(b.pending);
    b.objects.clear();
    b.retryAt = 0;
    b.SetState(tUdisksBusState::NoService, std::string(kService) + " left the system bus");
    b.Publish();
    return 0;
}

int tUdisksWatch::tBus::OnManagedObjects(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<tBus*>(self);
    // The call is done, so its slot goes.
    b.pending = sd_bus_slot_unref(b.pending);
    if (sd_bus_message_is_method_error(m, nullptr)) {
        const sd_bus_error* error = sd_bus_message_get_error(m);
        // With nobody owning the name there is nothing to retry: NameOwnerChanged tells when
        // udisksd comes.
        const bool nobody = sd_bus_message_is_method_error(m, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
                            sd_bus_message_is_method_error(m, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
        b.objects.clear();
        if (nobody) {
            // Its NameOwnerChanged says when it comes; nothing to retry.
            b.SetState(tUdisksBusState::NoService,
                       std::string(kService) + " is not on the system bus");
        } else {
            b.SetState(tUdisksBusState::NoService,
                       std::string("udisksd did not answer: ") +
                           (error != nullptr && error->message != nullptr ? error->message : "?"));
            b.retryAt = MonotonicMicroseconds() + kRetrySeconds * 1000000ull;
        }
        b.Publish();
        return 0;
    }
    // Parsed into a local map, so the known objects stay untouched until the whole reply is read
    // and are then replaced in one step.
    std::map<std::string, tUdisksObject> objects;
    int r = sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{oa{sa{sv}}}");
    while (r >= 0 &&
           (r = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "oa{sa{sv}}")) > 0) {
        const char* path = nullptr;
        if ((r = sd_bus_message_read_basic(m, 'o', &path)) < 0) break;
        tUdisksObject object;
        if ((r = ReadInterfaces(m, object)) < 0) break;
        // Objects outside the UDisks2 prefix are still read, to move past them, but kept out.
        if (std::string_view(path).starts_with(kObjectPrefix)) objects[path] = std::move(object);
        r = sd_bus_message_exit_container(m);
    }
    if (r < 0) {
        b.objects.clear();
        b.SetState(tUdisksBusState::NoService,
                   std::string("udisksd's object list cannot be read: ") + std::strerror(-r));
        b.retryAt = MonotonicMicroseconds() + kRetrySeconds * 1000000ull;
    } else {
        b.objects = std::move(objects);
        // An empty reason for Serving.
        b.SetState(tUdisksBusState::Serving, {});
    }
    b.Publish();
    return 0;
}

int tUdisksWatch::tBus::OnInterfacesAdded(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<tBus*>(self);
    const char* path = nullptr;
    if (sd_bus_message_read_basic(m, 'o', &path) < 0 || path == nullptr) return 0;
    if (!std::string_view(path).starts_with(kObjectPrefix)) return 0;
    const auto known = b.objects.find(path);
    // An existing object keeps what it had, so interfaces that come later join the ones known.
    tUdisksObject object = known != b.objects.end() ? known->second : tUdisksObject{};
    // Read into a copy: a malformed signal changes nothing.
    if (ReadInterfaces(m, object) < 0) return 0;
    b.objects[path] = std::move(object);
    b.Publish();
    return 0;
}

int tUdisksWatch::tBus::OnInterfacesRemoved(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<tBus*>(self);
    const char* path = nullptr;
    if (sd_bus_message_read_basic(m, 'o', &path) < 0 || path == nullptr) return 0;
    const auto found = b.objects.find(path);
    if (found == b.objects.end()) return 0;
    tUdisksObject& object = found->second;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") < 0) return 0;
    const char* interface = nullptr;
    // Ends at the array's end (0) or on a malformed entry (negative).
    while (sd_bus_message_read_basic(m, 's', &interface) > 0) {
        const std::string_view name = interface;
        if (name == kDriveInterface) object.drive = false;
        if (name == kAtaInterface) object.ata = false;
        if (name == kBlockInterface) object.block = false;
        if (name == kPartitionInterface) object.partition = false;
    }
    // An object is forgotten once it has none of Drive, Ata and Block; a Partition flag alone does
    // not keep it.
    if (!object.drive && !object.ata && !object.block) b.objects.erase(found);
    b.Publish();
    return 0;
}

int tUdisksWatch::tBus::OnPropertiesChanged(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& b = *static_cast<tBus*>(self);
    // The signal's own path is the object that changed; objects not yet known are ignored until
    // InterfacesAdded or a full answer brings them.
    const char* path = sd_bus_message_get_path(m);
    if (path == nullptr) return 0;
    const auto found = b.objects.find(path);
    if (found == b.objects.end()) return 0;
    const char* interface = nullptr;
    // The first argument is the interface; its changed properties follow as a{sv}, which
    // ReadInterface reads.
    if (sd_bus_message_read_basic(m, 's', &interface) < 0 || interface == nullptr) return 0;
    // Into a copy, so a malformed signal changes nothing.
    tUdisksObject object = found->second;
    if (ReadInterface(m, interface, object) < 0) return 0;
    found->second = std::move(object);
    b.Publish();
    return 0;
}

tUdisksWatch::tUdisksWatch() : m_bus(std::make_unique<tBus>(*this)) {
    // Non-blocking and close-on-exec; it is the thread's only way to be told to end.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        // Without a way to end it, no thread is started.
        m_snapshot.state = tUdisksBusState::NoBus;
        m_snapshot.reason = std::string("no thread for the system bus: ") + std::strerror(errno);
        return;
    }
    // Started last, once m_bus exists, since Run works on it at once.
    m_thread = std::thread([this] { Run(); });
}

tUdisksWatch::~tUdisksWatch() {
    const uint64_t one = 1;
    // Writing 1 makes the eventfd readable, which ends Run's poll loop.
    if (m_stopFd >= 0 && ::write(m_stopFd, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow; the thread is told already.
    }
    // Joined before m_bus is released, so the bus and its callbacks are never freed under the
    // running thread.
    if (m_thread.joinable()) m_thread.join();
    m_bus.reset();
    if (m_stopFd >= 0) ::close(m_stopFd);
}

tUdisksSnapshot tUdisksWatch::Snapshot() const {
    const std::lock_guard lock(m_mutex);
    return m_snapshot;
}

void tUdisksWatch::WaitForFirstAnswer(int milliseconds) const {
    std::unique_lock lock(m_mutex);
    // Returns at once when the state is already past Starting, as when the constructor could not
    // start the thread.
    m_answered.wait_for(lock, std::chrono::milliseconds(milliseconds),
                        [this] { return m_snapshot.state != tUdisksBusState::Starting; });
}

void tUdisksWatch::Run() {
    tBus& b = *m_bus;
    // The first connect and question happen on the thread, not in the constructor.
    b.Connect();
    for (;;) {
        if (b.bus != nullptr) {
            int r = 0;
            // sd_bus_process handles one message or callback per call and returns 0 when nothing
            // is left.
            while ((r = sd_bus_process(b.bus, nullptr)) > 0) {
            }
            if (r < 0 || !sd_bus_is_open(b.bus)) {
                // The bus went away (a restart of the daemon): try it again later.
                b.Drop();
                b.objects.clear();
                b.SetState(tUdisksBusState::NoBus,
                           std::string("the system bus closed the connection: ") +
                               std::strerror(r < 0 ? -r : ECONNRESET));
                b.retryAt = MonotonicMicroseconds() + kRetrySeconds * 1000000ull;
                b.Publish();
            }
        }
        // The second slot stays unused while there is no bus, and poll is given only one fd then.
        pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {-1, 0, 0}};
        uint64_t wakeAt = b.retryAt != 0 ? b.retryAt : UINT64_MAX;
        if (b.bus != nullptr) {
            const int events = sd_bus_get_events(b.bus);
            // sd_bus_get_events says whether sd-bus waits to read, to write or both.
            fds[1] = {sd_bus_get_fd(b.bus), static_cast<short>(events > 0 ? events : 0), 0};
            uint64_t busTimeout = UINT64_MAX;
            // sd_bus_get_timeout gives an absolute monotonic deadline in microseconds, or
            // UINT64_MAX for none, the same scale as retryAt.
            if (sd_bus_get_timeout(b.bus, &busTimeout) >= 0) wakeAt = std::min(wakeAt, busTimeout);
        }
        int timeout = -1;
        if (wakeAt != UINT64_MAX) {
            const uint64_t now = MonotonicMicroseconds();
            // Microseconds are rounded up to milliseconds: 2500 µs ahead gives 3 ms, so poll never
            // wakes just before the deadline and spins; the one-hour cap keeps the value in an
            // int.
            timeout =
                wakeAt <= now
                    ? 0
                    : static_cast<int>(std::min<uint64_t>((wakeAt - now + 999) / 1000, 3600000));
        }
        // An interrupted poll goes round again; any other poll error ends the thread.
        if (::poll(fds, b.bus != nullptr ? 2 : 1, timeout) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        // A due retry reconnects when there is no bus and asks udisksd again when there is one.
        if (b.retryAt != 0 && MonotonicMicroseconds() >= b.retryAt) {
            if (b.bus == nullptr) {
                b.Connect();
            } else {
                b.Ask();
            }
        }
    }
}

}  // namespace cx
