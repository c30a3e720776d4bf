/*
 * Uploads the saved light and banner pictures on a worker thread, by pscp when UploadType is 3 and
 * by FTP otherwise, and formats the sizes shown while it runs. tPendingUploads keeps the latest
 * name of each picture with a generation counter, and a run clears an entry only for the
 * generation it read, so a newer save survives. tUploadControl on the main thread starts one
 * tUploadRun at a time, joins it once it has finished and stops it at shutdown. A run works on its
 * own copies of the settings and messages and shares only tUploadFlags, the pending names and
 * IUploadHost.
 */
#include "monitor/publish/Upload.h"

#include <exception>
#include <system_error>

#include "settings/Formats.h"

namespace cx {

namespace {

constexpr const char* kPlainTextLogin = "TLS refused by the server: the password is sent in plain text";

}  // namespace

// ---------------------------------------------------------------- status bar

std::string FormatUploadSize(uint64_t bytes, const tMessages& messages, char decimalSeparator) {
    // 1024 bytes and fewer are shown as whole bytes, so the divisions below always run at least
    // once.
    if (bytes <= 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int divisions = 0;
    // Divides by 1024 until the value is at most 1024, stopping at four divisions so larger sizes
    // stay in TB. Example: 3145728 bytes gives 3072 and then 3, two divisions, which are shown as
    // "3" with the "0.#" pattern and MB.
    while (value > 1024 && divisions < 4) {
        value /= 1024;
        ++divisions;
    }
    switch (divisions) {
        case 1:
            return FormatFloat("0", value, decimalSeparator) + " " + messages["KB"];
        case 2:
            return FormatFloat("0.#", value, decimalSeparator) + " " + messages["MB"];
        case 3:
            return FormatFloat("0.##", value, decimalSeparator) + " " + messages["GB"];
        default:
            return FormatFloat("0.##", value, decimalSeparator) + " " + messages["TB"];
    }
}

std::string LoadedText(uint64_t current, uint64_t total, const tMessages& messages,
                       char decimalSeparator) {
    // A total of 0 yields an empty text rather than a division by zero. Example: 512 of 2048 bytes
    // gives 25 percent.
    if (total == 0) return {};
    const double percent = static_cast<double>(current) * 100.0 / static_cast<double>(total);
    return Format(messages["Loaded"], FormatUploadSize(current, messages, decimalSeparator),
                  FormatUploadSize(total, messages, decimalSeparator),
                  FormatFloat("0", percent, decimalSeparator));
}

// ---------------------------------------------------------------- places and pending names

std::filesystem::path UploadImageDirectory(const std::string& localPath,
                                           const std::string& settingsDirectory) {
    const std::filesystem::path settings(settingsDirectory);
    if (!localPath.empty()) {
        const std::filesystem::path local(localPath);
        // A relative LocalPath is taken below the settings directory; the error_code form keeps a
        // missing or unreadable path from throwing.
        const std::filesystem::path dir = local.is_absolute() ? local : settings / local;
        std::error_code error;
        if (std::filesystem::is_directory(dir, error)) return dir;
    }
    // Used when LocalPath is empty or is not a directory.
    return settings;
}

void tPendingUploads::Set(bool banner, std::string name) {
    std::lock_guard lock(m_lock);
    // Slot 0 holds the light picture and slot 1 the banner. Each Set bumps the generation even
    // when the name is the same.
    tEntry& entry = m_entries[banner ? 1 : 0];
    entry.name = std::move(name);
    ++entry.generation;
}

tPendingUploads::tEntry tPendingUploads::Get(bool banner) const {
    std::lock_guard lock(m_lock);
    return m_entries[banner ? 1 : 0];
}

void tPendingUploads::Clear(bool banner, uint64_t generation) {
    std::lock_guard lock(m_lock);
    tEntry& entry = m_entries[banner ? 1 : 0];
    // Example: a run read generation 3; the picture is saved again during the upload, making
    // generation 4; Clear(…, 3) then leaves the new name pending for the next run.
    if (entry.generation == generation) entry.name.clear();
}

bool tPendingUploads::Any() const {
    std::lock_guard lock(m_lock);
    return !m_entries[0].name.empty() || !m_entries[1].name.empty();
}

// ---------------------------------------------------------------- the upload run

tUploadRun::tUploadRun(tSettings settings, tMessages messages, tUploadPlaces places,
                       IUploadHost& host, tPendingUploads& pending, tUploadFlags& flags,
                       std::atomic<bool>& autoConnect)
    : m_settings(std::move(settings)),
      m_messages(std::move(messages)),
      m_places(std::move(places)),
      m_host(host),
      m_pending(pending),
      m_flags(flags),
      m_autoConnect(autoConnect),
      m_client(tFtpEvents{
          [this](const std::string& line) { Log(line); },
          [this](uint64_t total) {
              // Runs when a transfer starts: the counters restart, and a leftover closing request
              // from an earlier transfer is dropped.
              m_flags.total = total;
              m_flags.current = 0;
              m_flags.transfer = true;
              m_flags.closing = false;
          },
          [this](uint64_t done) {
              m_flags.current = done;
              m_host.RepaintProgress();
              // The monitor closes: this transfer ends here.
              if (m_flags.closing.exchange(false)) return false;
              return !m_flags.terminate;
          },
          [this] { m_flags.transfer = false; },
          [this] {
              // Never silent: the password is about to leave unprotected.
              Log(kPlainTextLogin);
              Status(kPlainTextLogin);
          }}) {}

std::string tUploadRun::Message(std::string_view key, const std::string& argument) const {
    return Format(m_messages[key], argument);
}

std::string tUploadRun::ErrorStatus(const std::string& message) const {
    return m_messages["UploadError"] + " (\"" + message + "\")";
}

std::filesystem::path tUploadRun::Resolve(const std::string& name) const {
    const std::filesystem::path path(name);
    return path.is_absolute() ? path : m_imageDir / path;
}

void tUploadRun::Abort() {
    m_flags.terminate = true;
    m_client.Abort();
}

void tUploadRun::Run() {
    m_host.SetUploadIcon(tUploadIcon::Active);
    try {
        // Any exception escaping the upload becomes one error status and one log line rather than
        // ending the thread.
        RunBody();
    } catch (const std::exception& e) {
        Failed(ErrorStatus(e.what()));
        Log(std::string("tue1 ") + e.what());
    }
    m_host.SetUploadIcon(m_autoConnect ? tUploadIcon::Default : tUploadIcon::Inactive);
    // Must stay last: tUploadControl::DisposeFinished joins the thread as soon as it sees running
    // false.
    m_flags.running = false;
}

void tUploadRun::RunBody() {
    m_imageDir = UploadImageDirectory(m_settings.LocalPath, m_places.settingsDirectory);
    // Copies are taken once, so a save made during the run changes neither the names used nor the
    // generations cleared.
    m_light = m_pending.Get(false);
    m_banner = m_pending.Get(true);
    // A pending picture whose file is gone is dropped.
    for (auto [entry, banner] : {std::pair{&m_light, false}, std::pair{&m_banner, true}}) {
        std::error_code error;
        if (!entry->name.empty() && !std::filesystem::exists(Resolve(entry->name), error)) {
            m_pending.Clear(banner, entry->generation);
            entry->name.clear();
        }
    }
    // A picture is uploaded only when its setting is on and a name is pending.
    const bool light = m_settings.UploadLight && !m_light.name.empty();
    const bool banner = m_settings.UploadBanner && !m_banner.name.empty();
    if (!light && !banner) {
        Log("Not uploading any image");
        return;
    }
    if (m_settings.UploadType == 3) {
        UploadByScp(light, banner);
    } else {
        UploadByFtp(light, banner);
    }
}

void tUploadRun::UploadByScp(bool light, bool banner) {
    Status(m_messages["UploadingPSCP"]);
    tScpJob job;
    job.programDirectory = m_places.programDirectory;
    job.host = m_settings.Host;
    job.user = m_settings.User;
    job.password = m_settings.FTPPass;
    job.remotePath = m_settings.Path;
    job.port = m_settings.Port;
    if (light) job.files.push_back(Resolve(m_light.name).string());
    if (banner) job.files.push_back(Resolve(m_banner.name).string());
    const tScpEvents events{[this](const std::string& line) { Log(line); },
                            [this] { return m_flags.terminate.load(); }};
    // The terminate flag is polled through events, so Abort can end pscp.
    const tScpResult result = RunPscp(job, events, m_scpTiming);
    // The names are cleared only when pscp ended with exit code 0.
    if (result.outcome == tScpOutcome::Ended) {
        Log("pscp exit code " + std::to_string(result.exitCode));
        if (result.exitCode != 0) {
            // A failed copy sent nothing for sure: the names stay pending and
            // the next tick tries again.
            const std::string failure = ScpFailure(result, job);
            Log("tue2 " + failure);
            Failed(ErrorStatus(failure));
            return;
        }
        // A picture not marked for upload was not sent and stays pending.
        if (light) m_pending.Clear(false, m_light.generation);
        if (banner) m_pending.Clear(true, m_banner.generation);
    }
    Status(m_messages["UploadCompleted"]);
}

void tUploadRun::UploadByFtp(bool light, bool banner) {
    // FtpDisconnect also runs after a failed connect, to switch tracing off and reset the
    // connected flag.
    if (!FtpConnect()) {
        FtpDisconnect();
        return;
    }
    // The guard disconnects on every way out of this function, an exception included.
    struct tDisconnectAfter {
        tUploadRun& run;
        ~tDisconnectAfter() { run.FtpDisconnect(); }
    } disconnectAfter{*this};
    // Pictures without a folder of their own go first, into [FTP] Path; the
    // others follow, each folder change relative to the one before.
    if (light && m_settings.LightPath.empty() && PutFile(m_settings.Light, {})) {
        m_pending.Clear(false, m_light.generation);
        light = false;
    }
    if (banner && m_settings.BannerPath.empty() && PutFile(m_settings.Banner, {})) {
        m_pending.Clear(true, m_banner.generation);
        banner = false;
    }
    // A failed PutFile leaves the name pending for a later run.
    if (light && !m_settings.LightPath.empty() &&
        PutFile(m_settings.Light, m_settings.LightPath)) {
        m_pending.Clear(false, m_light.generation);
    }
    if (banner && !m_settings.BannerPath.empty() &&
        PutFile(m_settings.Banner, m_settings.BannerPath)) {
        m_pending.Clear(true, m_banner.generation);
    }
}

bool tUploadRun::FtpConnect() {
    const tSettings& s = m_settings;
    // Host, user and password are checked in that order, and only the first one missing is
    // reported.
    if (s.Host.empty()) {
        Log("No FTP hostname entered");
        Status(m_messages["NoFTPHost"]);
        return false;
    }
    if (s.User.empty()) {
        Log("No FTP username entered");
        Status(m_messages["NoFTPUser"]);
        return false;
    }
    if (s.FTPPass.empty()) {
        Log("No FTP password entered");
        Status(m_messages["NoFTPPassword"]);
        return false;
    }
    TraceByDebugFlag();
    Log("Disconnecting any possibly present FTP connection");
    try {
        m_client.Disconnect();
    } catch (const std::exception& e) {
        Log(std::string("cp0 ") + e.what());
    }
    Log("Connecting to ftp://" + s.Host + ":" + std::to_string(s.Port));
    if (s.Passive) Log("Passive");
    if (s.PassiveUseControlHost) Log("PassiveUseControlHost");
    if (s.TryNATFastTrack) Log("TryNATFastTrack");
    Log("UseTLS: " + std::to_string(s.UseTLS));
    if (s.UseTLS > 0 && s.UseCCC) Log("UseCCC");

    tFtpOptions options;
    options.host = s.Host;
    options.user = s.User;
    options.password = s.FTPPass;
    options.passive = s.Passive;
    options.passiveUseControlHost = s.PassiveUseControlHost;
    options.tryNatFastTrack = s.TryNATFastTrack;
    switch (s.UseTLS) {
        case 1: options.tls = tFtpTls::Explicit; break;
        case 2: options.tls = tFtpTls::Implicit; break;
        case 3: options.tls = tFtpTls::Require; break;
        default: options.tls = tFtpTls::None; break;
    }
    options.useCcc = s.UseTLS > 0 && s.UseCCC;
    options.certFingerprint = s.CertFingerprint;
    // Out-of-range ports leave options.port at its default, which the log line names as 21.
    if (s.Port > 0 && s.Port <= 65535) {
        options.port = static_cast<uint16_t>(s.Port);
    } else {
        Log("cp2 Invalid port " + std::to_string(s.Port) + ", port 21 is used");
    }
    if (s.ProxyType != 0) {
        options.proxyHost = s.ProxyHost;
        options.proxyUser = s.ProxyUser;
        options.proxyPassword = s.FTPProxyPass;
        if (s.ProxyPort > 0 && s.ProxyPort <= 65535) {
            options.proxyPort = static_cast<uint16_t>(s.ProxyPort);
        } else {
            Log("cp2 Invalid proxy port " + std::to_string(s.ProxyPort));
        }
        Log("Proxy: \"" + s.ProxyHost + "\"");
        Log("Port: " + std::to_string(s.ProxyPort));
        switch (s.ProxyType) {
            case 1: options.proxyMode = tFtpProxyMode::UserSite; break;
            case 2: options.proxyMode = tFtpProxyMode::Site; break;
            case 3: options.proxyMode = tFtpProxyMode::Open; break;
            case 4: options.proxyMode = tFtpProxyMode::UserPass; break;
            case 5: options.proxyMode = tFtpProxyMode::Transparent; break;
            default: options.proxyMode = tFtpProxyMode::None; break;
        }
        Log("Type: " + std::to_string(s.ProxyType));
    }

    // Reset before the attempts so that a failed connect leaves no transfer or connection marked
    // from an earlier run.
    m_flags.transfer = false;
    m_flags.connected = false;
    std::string connectError;  // the last attempt's failure
    // At most three attempts, and none once Abort has set terminate.
    for (int attempt = 0; attempt < 3 && !m_flags.terminate; ++attempt) {
        Status(Message("ConnectingTo", s.Host));
        TraceByDebugFlag();
        try {
            m_client.Connect(options);
            m_flags.connected = true;
            Status(Message("ConnectedTo", s.Host));
            // Runs only after a successful connect, so a fingerprint is stored only for a server
            // that was reached.
            TrustOnFirstUse();
        } catch (const tFtpCertificateRefused& e) {
            // Another certificate stays another certificate: no retry.
            Failed(ErrorStatus(e.what()));
            Log(std::string("cp1 ") + e.what());
            m_client.SetTraceActive(false);
            break;
        } catch (const std::exception& e) {
            Status(m_messages["ConnectionFailed"]);
            Log(std::string("cp1 ") + e.what());
            connectError = e.what();
        }
        m_client.SetTraceActive(false);
        if (m_flags.connected) break;
    }
    // One report for the upload, not one per attempt.
    if (!m_flags.connected && !connectError.empty())
        m_host.ReportError(m_messages["ConnectionFailed"] + " (\"" + connectError + "\")");
    // A failed change to [FTP] Path is only logged; the upload still goes on in the folder the
    // server chose.
    if (m_flags.connected && !s.Path.empty()) {
        Log("Changing dir to " + s.Path);
        TraceByDebugFlag();
        try {
            m_client.ChangeDir(s.Path);
        } catch (const std::exception& e) {
            Log(std::string("tucf4 ") + e.what());
        }
        m_client.SetTraceActive(false);
    }
    return m_flags.connected;
}

void tUploadRun::TrustOnFirstUse() {
    const std::string& seen = m_client.ServerFingerprint();
    // Returns when the server showed no fingerprint or one is already stored; the run's copy is
    // updated so later checks in this run see it.
    if (seen.empty() || !NormalisedFingerprint(m_settings.CertFingerprint).empty()) return;
    // The first certificate of this server is the one trusted from now on;
    // the monitor stores it (this thread never writes the settings).
    m_settings.CertFingerprint = seen;
    Log("Server certificate SHA-256 " + seen + " stored as the server's");
    m_host.StoreCertFingerprint(seen);
}

bool tUploadRun::PutFile(const std::string& name, const std::string& remotePath) {
    std::error_code error;
    if (!std::filesystem::exists(Resolve(name), error)) {
        Log("Cannot upload not existing " + name);
        return false;
    }
    // After a failed transfer connected is false, so each later file is skipped without touching
    // the server.
    if (!m_flags.connected) return false;
    try {
        if (!remotePath.empty()) {
            Log("Changing dir to " + remotePath);
            m_client.ChangeDir(remotePath);
        }
        Log("Uploading " + name);
        Status(Message("Uploading", name));
        m_client.Store(Resolve(name), name);
        Status(Message("UploadedSuccessfully", name));
        return true;
    } catch (const std::exception& e) {
        Log(std::string("ui3 ") + e.what());
        Failed(ErrorStatus(e.what()));
        m_flags.transfer = false;
        // Marking the connection lost also makes FtpDisconnect skip sending a disconnect.
        m_flags.connected = false;
        return false;
    }
}

void tUploadRun::FtpDisconnect() {
    if (m_flags.connected) {
        Log("Disconnecting (FTP)");
        Status(m_messages["Disconnecting"]);
        TraceByDebugFlag();
        try {
            m_client.Disconnect();
            Status(m_messages["Disconnected"]);
        } catch (const std::exception& e) {
            Log(std::string("tudf1 ") + e.what());
        }
    }
    // Tracing is switched off and the flag reset even when there was no connection.
    m_client.SetTraceActive(false);
    m_flags.connected = false;
}

// ---------------------------------------------------------------- the control

tUploadControl::tUploadControl(IUploadHost& host, tUploadPlaces places)
    : m_host(host), m_places(std::move(places)) {}

tUploadControl::~tUploadControl() {
    // A running upload cannot outlive m_pending, m_flags and the host it uses, so it is stopped
    // and joined.
    Stop();
}

void tUploadControl::PictureSaved(bool banner, const std::string& path) {
    m_pending.Set(banner, path);
}

void tUploadControl::DisposeFinished() {
    // Joins only a thread whose run has set running to false, so the main thread never blocks here
    // on a live upload.
    if (m_thread.joinable() && !m_flags.running) {
        m_thread.join();
        m_run.reset();
    }
}

void tUploadControl::Start(const tSettings& settings, const tMessages& messages) {
    m_flags.terminate = false;
    // Set before the thread starts, so a DisposeFinished call in the meantime does not join a run
    // that has not yet begun.
    m_flags.running = true;
    m_run = std::make_unique<tUploadRun>(settings, messages, m_places, m_host, m_pending, m_flags,
                                         m_autoConnect);
    m_run->SetScpTiming(m_scpTiming);
    // The thread gets a raw pointer; m_run keeps ownership and is reset only after the join.
    m_thread = std::thread([run = m_run.get()] { run->Run(); });
}

void tUploadControl::OnAutoConnectTick(const tSettings& settings, const tMessages& messages) {
    m_autoConnect = settings.AutoConnect;
    DisposeFinished();
    if (!settings.AutoConnect) {
        m_host.WriteEvent("Upload/mailing inactive");
        return;
    }
    // Without a host there is nowhere to upload to: the tick says so once
    // rather than every minute, starts no thread and leaves the status line
    // alone. An upload by hand still reports it there.
    if (settings.Host.empty()) {
        // m_noHostLogged makes the message appear once until a host is entered again.
        if (!m_noHostLogged) m_host.WriteEvent("No FTP hostname entered");
        m_noHostLogged = true;
        return;
    }
    m_noHostLogged = false;
    if (!m_pending.Any()) {
        m_host.WriteEvent("No new images detected");
        return;
    }
    m_host.WriteEvent("Newly saved images detected");
    // A thread still joinable after DisposeFinished is still running, so at most one upload runs
    // at a time.
    if (m_thread.joinable()) {
        m_host.WriteEvent("Upload/mailing thread still running");
        return;
    }
    m_host.WriteEvent("Creating upload/mailing thread");
    Start(settings, messages);
}

bool tUploadControl::UploadByHand(const tSettings& settings, const tMessages& messages,
                                  const std::function<void()>& saveNow) {
    m_autoConnect = settings.AutoConnect;
    DisposeFinished();
    if (m_thread.joinable()) {
        m_host.WriteEvent("Upload/mailing thread still running");
        return false;
    }
    // Saving first lets a picture saved just now count as pending.
    if (saveNow) saveNow();
    if (!m_pending.Any()) return false;
    m_host.WriteEvent("Creating upload/mailing thread");
    Start(settings, messages);
    return true;
}

void tUploadControl::Stop() {
    if (!m_thread.joinable()) return;
    // closing ends the transfer under way through the progress callback, and Abort sets terminate
    // so no further step starts.
    m_flags.closing = true;
    m_run->Abort();
    m_thread.join();
    m_run.reset();
}

}  // namespace cx
