/*
 * Drives the udisksd peer from the test side. The constructor spawns the Python script on the
 * private bus, with its output going to the log file, and opens a client connection of its own to
 * that bus. Ready must hold before orders are sent; it polls until the peer owns its control name.
 * Each order is one synchronous method call to that name, and AddDrive, SetFailing, SetSmart and
 * Remove only build its arguments. Stop, also run by the destructor, sends SIGTERM to the peer's
 * process group and reaps the peer.
 */
#pragma once
// The test's end of the mock udisksd (UdisksDrivesMock.py) on a private
// system bus: it starts the mock as a peer and sends it orders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "support/PeerKeeper.h"
#include "support/PrivateBus.h"

namespace cx::test {

class tMockUdisks {
public:
    explicit tMockUdisks(const tPrivateBus& daemon, const std::string& logFile) {
        tPeerStart start;
        start.words = {"/usr/bin/python3",
                       std::string(CALORIX_SOURCE_DIR) + "/tests/readings/UdisksDrivesMock.py",
                       daemon.address};
        start.outputFile = logFile;
        pid = SpawnPeer(start);
        // As a bus client, the connection does the bus handshake and can then call other peers by
        // name. If any step fails, m_bus ends up null, and Ready then returns false at once.
        if (::sd_bus_new(&m_bus) < 0 || ::sd_bus_set_address(m_bus, daemon.address.c_str()) < 0 ||
            ::sd_bus_set_bus_client(m_bus, 1) < 0 || ::sd_bus_start(m_bus) < 0) {
            m_bus = ::sd_bus_flush_close_unref(m_bus);
        }
    }
    ~tMockUdisks() {
        Stop();
        if (m_bus) ::sd_bus_flush_close_unref(m_bus);
    }

    // Whether the mock takes orders (its control name is owned).
    bool Ready() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls for at most sixty seconds, and only while the connection and the peer both exist.
        while (m_bus && pid > 0 && std::chrono::steady_clock::now() < end) {
            sd_bus_message* reply = nullptr;
            int has = 0;
            // Asks the bus daemon whether the peer's control name has an owner yet.
            if (::sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                                     "org.calorix.Test.UdisksMock") >= 0 &&
                ::sd_bus_message_read(reply, "b", &has) >= 0 && has) {
                ::sd_bus_message_unref(reply);
                return true;
            }
            if (reply) ::sd_bus_message_unref(reply);
            // A mock that ended (a missing module) will never take orders.
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = 0;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Runs one order; `append` adds its arguments.
    bool Order(const char* method, const std::function<int(sd_bus_message*)>& append = {}) {
        sd_bus_message* call = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = ::sd_bus_message_new_method_call(m_bus, &call, "org.calorix.Test.UdisksMock",
                                                 "/org/freedesktop/UDisks2",
                                                 "org.calorix.Test.UdisksMock", method);
        // An append callback that fails is treated like a failed call.
        if (r >= 0 && append) r = append(call);
        // sd-bus timeouts are in microseconds, so this waits up to sixty seconds for the peer's
        // reply.
        if (r >= 0) r = ::sd_bus_call(m_bus, call, 60 * 1000000ull, &error, nullptr);
        // The failure is recorded without stopping the test; the false return lets the caller
        // assert.
        if (r < 0) ADD_FAILURE() << method << ": " << (error.message ? error.message : "failed");
        ::sd_bus_error_free(&error);
        ::sd_bus_message_unref(call);
        return r >= 0;
    }
    bool AddDrive(const char* name, const char* model, const char* serial, const char* block,
                  uint64_t updated, double kelvin) {
        return Order("AddDrive", [&](sd_bus_message* m) {
            // Signature "sa{sv}a{sv}s": the object name; a dictionary of 4 drive properties (Id
            // equal to the name, Model, Serial, an empty WWN); a dictionary of 5 SMART properties;
            // and the block device. Each dictionary is preceded by its entry count.
            return ::sd_bus_message_append(m, "sa{sv}a{sv}s", name, 4, "Id", "s", name, "Model",
                                           "s", model, "Serial", "s", serial, "WWN", "s", "", 5,
                                           "SmartSupported", "b", 1, "SmartEnabled", "b", 1,
                                           "SmartFailing", "b", 0, "SmartUpdated", "t", updated,
                                           "SmartTemperature", "d", kelvin, block);
        });
    }
    bool SetFailing(const char* name, bool failing) {
        return Order("SetAta", [&](sd_bus_message* m) {
            return ::sd_bus_message_append(m, "sa{sv}", name, 1, "SmartFailing", "b", failing);
        });
    }
    bool SetSmart(const char* name, uint64_t updated, double kelvin) {
        return Order("SetAta", [&](sd_bus_message* m) {
            return ::sd_bus_message_append(m, "sa{sv}", name, 2, "SmartUpdated", "t", updated,
                                           "SmartTemperature", "d", kelvin);
        });
    }
    bool Remove(const char* name) {
        return Order("RemoveDrive",
                     [&](sd_bus_message* m) { return ::sd_bus_message_append(m, "s", name); });
    }
    void Stop() {
        // pid is 0 when the peer never started, was reaped in Ready, or was already stopped.
        if (pid <= 0) return;
        ::kill(-pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }

    pid_t pid = 0;

private:
    sd_bus* m_bus = nullptr;
};

}  // namespace cx::test
