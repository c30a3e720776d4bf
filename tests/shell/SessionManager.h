#pragma once
// A desktop session manager for tests, speaking XSMP over ICE through the X
// libraries' own manager side (libSM, libICE), as a desktop's session
// manager does: clients started with SESSION_MANAGER = Address() register
// with it; the test asks them to save (a checkpoint, or before the session
// ends) and tells them to die. It listens on a local socket only and runs in
// the test's thread: Poll() does its work.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern "C" int _IceTransNoListen(const char* protocol);

namespace cx::test {

class tTestSessionManager {
public:
    tTestSessionManager() {
        char error[256] = "";
        if (!SmsInitialize("calorix-test", "1.0", &NewClient, this, &TrustLocalHost, sizeof error,
                           error)) {
            m_error = error;
            return;
        }
        // Local connections only: no listener on the network.
        _IceTransNoListen("tcp");
        if (!IceListenForConnections(&m_listenCount, &m_listeners, sizeof error, error)) {
            m_error = error;
            return;
        }
        for (int i = 0; i < m_listenCount; ++i) IceSetHostBasedAuthProc(m_listeners[i], &TrustLocalHost);
        char* ids = IceComposeNetworkIdList(m_listenCount, m_listeners);
        m_address = ids != nullptr ? ids : "";
        std::free(ids);
    }
    ~tTestSessionManager() {
        for (tClient& client : m_clients) {
            if (client.sms) SmsCleanUp(client.sms);
            if (client.ice) {
                IceSetShutdownNegotiation(client.ice, False);
                IceCloseConnection(client.ice);
            }
        }
        if (m_listeners) IceFreeListenObjs(m_listenCount, m_listeners);
    }
    tTestSessionManager(const tTestSessionManager&) = delete;
    tTestSessionManager& operator=(const tTestSessionManager&) = delete;

    // The value of SESSION_MANAGER for the clients; empty when the manager
    // could not start (Error() says why).
    const std::string& Address() const { return m_address; }
    const std::string& Error() const { return m_error; }

    // Clients registered and not gone; saves they reported done.
    int Registered() const {
        int count = 0;
        for (const tClient& client : m_clients) count += client.registered && !client.gone;
        return count;
    }
    int SavesDone() const { return m_savesDone; }

    // Asks every registered client to save its data (both its own and the
    // session's), with no interaction: a checkpoint, or with `shutdown` the
    // save before the session ends.
    void SaveYourself(bool shutdown) {
        for (tClient& client : m_clients) {
            if (client.registered && !client.gone) {
                SmsSaveYourself(client.sms, SmSaveBoth, shutdown ? True : False,
                                SmInteractStyleNone, False);
            }
        }
    }
    // Tells every registered client that the session ends.
    void Die() {
        for (tClient& client : m_clients) {
            if (client.registered && !client.gone) SmsDie(client.sms);
        }
    }

    // Accepts connections and handles messages for up to `ms` milliseconds.
    void Poll(int ms) {
        std::vector<pollfd> fds;
        for (int i = 0; i < m_listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(m_listeners[i]), POLLIN, 0});
        for (const tClient& client : m_clients) {
            if (!client.gone && client.ice) fds.push_back({IceConnectionNumber(client.ice), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), ms) <= 0) return;
        for (int i = 0; i < m_listenCount; ++i) {
            if (!(fds[size_t(i)].revents & POLLIN)) continue;
            IceAcceptStatus status;
            IceConn ice = IceAcceptConnection(m_listeners[i], &status);
            if (ice == nullptr) continue;
            // The connection's set-up is finished before anything else.
            IceConnectStatus state;
            while ((state = IceConnectionStatus(ice)) == IceConnectPending) {
                if (IceProcessMessages(ice, nullptr, nullptr) == IceProcessMessagesIOError) break;
            }
            if (state != IceConnectAccepted) {
                IceSetShutdownNegotiation(ice, False);
                IceCloseConnection(ice);
                continue;
            }
            m_clients.push_back({ice, nullptr, false, false});
        }
        // Each client's pending messages; a client found gone is dropped.
        for (size_t i = 0; i < m_clients.size(); ++i) {
            tClient& client = m_clients[i];
            if (client.gone || !client.ice) continue;
            pollfd entry{IceConnectionNumber(client.ice), POLLIN, 0};
            if (::poll(&entry, 1, 0) <= 0) continue;
            if (IceProcessMessages(client.ice, nullptr, nullptr) == IceProcessMessagesIOError) {
                // The client went away without closing (it was killed, or
                // exited at once): its connection is freed here.
                client.gone = true;
                if (client.sms) SmsCleanUp(client.sms);
                IceSetShutdownNegotiation(client.ice, False);
                IceCloseConnection(client.ice);
                client.ice = nullptr;
                client.sms = nullptr;
            }
        }
    }
    // Polls until `done` or the deadline (which only guards against a hang).
    bool PollUntil(const std::function<bool()>& done, std::chrono::seconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Poll(50);
        }
        return true;
    }

private:
    struct tClient {
        IceConn ice;
        SmsConn sms;
        bool registered;
        bool gone;
    };

    tClient* ClientOf(SmsConn sms) {
        for (tClient& client : m_clients) {
            if (client.sms == sms) return &client;
        }
        return nullptr;
    }

    // Every connection comes through the local socket: the peer is this
    // machine. ICE frees the name.
    static Bool TrustLocalHost(char*) { return True; }

    static Status NewClient(SmsConn sms, SmPointer data, unsigned long* mask,
                            SmsCallbacks* callbacks, char** /*failureReason*/) {
        auto* self = static_cast<tTestSessionManager*>(data);
        IceConn ice = SmsGetIceConnection(sms);
        for (tClient& client : self->m_clients) {
            if (client.ice == ice) client.sms = sms;
        }
        // The connection is accepted while its set-up runs: it may not be
        // listed yet.
        if (self->ClientOf(sms) == nullptr) self->m_clients.push_back({ice, sms, false, false});
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
                SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask |
                SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
        callbacks->register_client = {&RegisterClient, data};
        callbacks->interact_request = {[](SmsConn s, SmPointer, int) { SmsInteract(s); }, data};
        callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, data};
        callbacks->save_yourself_request = {
            [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, data};
        callbacks->save_yourself_phase2_request = {[](SmsConn s, SmPointer) { SmsSaveYourselfPhase2(s); },
                                                   data};
        callbacks->save_yourself_done = {&SaveYourselfDone, data};
        callbacks->close_connection = {&CloseConnection, data};
        callbacks->set_properties = {[](SmsConn, SmPointer, int count, SmProp** props) {
                                         for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
                                         std::free(props);
                                     },
                                     data};
        callbacks->delete_properties = {[](SmsConn, SmPointer, int count, char** names) {
                                            for (int i = 0; i < count; ++i) std::free(names[i]);
                                            std::free(names);
                                        },
                                        data};
        callbacks->get_properties = {[](SmsConn s, SmPointer) { SmsReturnProperties(s, 0, nullptr); },
                                     data};
        return 1;
    }

    static Status RegisterClient(SmsConn sms, SmPointer data, char* previousId) {
        auto* self = static_cast<tTestSessionManager*>(data);
        std::free(previousId);
        char* id = SmsGenerateClientID(sms);
        if (id == nullptr) return 0;
        const Status replied = SmsRegisterClientReply(sms, id);
        std::free(id);
        if (tClient* client = self->ClientOf(sms)) client->registered = true;
        return replied;
    }

    static void SaveYourselfDone(SmsConn sms, SmPointer data, Bool) {
        auto* self = static_cast<tTestSessionManager*>(data);
        ++self->m_savesDone;
        // The save is over: the client may take user input again.
        SmsSaveComplete(sms);
    }

    static void CloseConnection(SmsConn sms, SmPointer data, int count, char** reasons) {
        auto* self = static_cast<tTestSessionManager*>(data);
        SmFreeReasons(count, reasons);
        // The session protocol ends first: ICE frees a connection only once
        // no protocol uses it.
        IceConn ice = SmsGetIceConnection(sms);
        SmsCleanUp(sms);
        IceSetShutdownNegotiation(ice, False);
        IceCloseConnection(ice);
        if (tClient* client = self->ClientOf(sms)) {
            client->gone = true;
            client->ice = nullptr;
            client->sms = nullptr;
        }
    }

    std::string m_address;
    std::string m_error;
    int m_listenCount = 0;
    IceListenObj* m_listeners = nullptr;
    std::vector<tClient> m_clients;
    int m_savesDone = 0;
};

}  // namespace cx::test
