#include "monitor/publish/HttpServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include "monitor/publish/AddressList.h"
#include "monitor/publish/HttpCompression.h"
#include "monitor/publish/HttpPages.h"
#include "monitor/publish/HttpPaths.h"
#include "monitor/publish/Metrics.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLimit.h"
#include "settings/Formats.h"
#include "settings/SettingsFiles.h"

namespace cx {

namespace fs = std::filesystem;

// What the handler threads read of the settings; made by Reconfigure.
struct tHttpServer::tConfig {
    std::string imageDirectory;  // trailing '/'
    std::string lightName, bannerName;
    std::string wwwDirectory;  // the program directory's www, no trailing '/'
    std::string wwwReal;       // its real path; empty when it does not exist
    std::string imageReal;     // the image directory's real path; empty when it does not exist
    // The settings files and the certificate wherever they lie, by device
    // and inode, so no other name or link reaches them.
    std::vector<std::pair<dev_t, ino_t>> protectedFiles;
    // The doorway for fleets: on or off, closed to all by an allow list that
    // cannot be read, and who may use it.
    bool doorway = true;
    bool doorwayClosed = false;
    tAddressList doorwayAllow;
};

// A picture held in memory, with the answer for a whole GET made once. The
// bytes are shared with every response made of them, so a connection still
// sending a picture that a save has replaced keeps its bytes alive.
struct tHttpServer::tPicture {
    std::shared_ptr<const std::string> bytes;
    std::string contentType;
    MHD_Response* whole = nullptr;
    ~tPicture() {
        if (whole != nullptr) MHD_destroy_response(whole);
    }
};

// One answer: the status and the response to queue. `owned` responses are
// destroyed once queued; the held pictures' responses live with the picture.
struct tHttpServer::tAnswer {
    tAnswer() = default;
    tAnswer(unsigned code, MHD_Response* made, bool own = true,
            std::shared_ptr<const tPicture> held = {})
        : status(code), response(made), owned(own), keep(std::move(held)) {}

    unsigned status = MHD_HTTP_NOT_FOUND;
    MHD_Response* response = nullptr;
    bool owned = true;
    std::shared_ptr<const tPicture> keep;  // keeps a held response alive while queued
    bool hold = false;  // no response yet: the request is to be held back first
};

// One chart order: answered once, by the host, by Stop, or with nothing when
// the host drops it.
struct tHttpServer::tChartOrder {
    std::promise<std::optional<std::string>> promise;
    std::atomic<bool> answered{false};

    void Answer(std::optional<std::string> png) {
        if (!answered.exchange(true)) promise.set_value(std::move(png));
    }
    ~tChartOrder() { Answer(std::nullopt); }
};

namespace {

// Marks a request whose headers have been seen (the handler's first call),
// and one that has been held back once.
char g_requestSeen;
char g_requestHeld;

const char* ReasonText(unsigned status) {
    const char* text = MHD_get_reason_phrase_for(status);
    return text != nullptr ? text : "Error";
}

MHD_Response* TextResponse(std::string text, const char* contentType) {
    auto* body = new std::string(std::move(text));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); },
        body);
    if (response == nullptr) {
        delete body;
        throw std::runtime_error("no memory for a response");
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    return response;
}

tHttpServer::tAnswer Page(unsigned status, std::string text,
                          const char* contentType = kPageContentType) {
    return {status, TextResponse(std::move(text), contentType)};
}

tHttpServer::tAnswer ErrorAnswer(unsigned status) {
    return Page(status, ErrorPage(ReasonText(status)));
}

// A response of `count` bytes from `first` of shared bytes; the free callback
// drops the response's hold on them.
MHD_Response* SharedResponse(const std::shared_ptr<const std::string>& bytes, uint64_t first,
                             uint64_t count) {
    auto* hold = new std::shared_ptr<const std::string>(bytes);
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(count), const_cast<char*>(bytes->data() + first),
        [](void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }, hold);
    if (response == nullptr) {
        delete hold;
        throw std::runtime_error("no memory for a response");
    }
    return response;
}

std::string ContentRange(const tRangeAnswer& range, uint64_t size) {
    if (range.kind == tRangeAnswer::tKind::Unsatisfiable) return "bytes */" + std::to_string(size);
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
           std::to_string(size);
}

tHttpServer::tAnswer Unsatisfiable(uint64_t size) {
    tHttpServer::tAnswer answer = ErrorAnswer(MHD_HTTP_RANGE_NOT_SATISFIABLE);
    MHD_add_response_header(answer.response, MHD_HTTP_HEADER_CONTENT_RANGE,
                            ContentRange({tRangeAnswer::tKind::Unsatisfiable}, size).c_str());
    return answer;
}

std::string RangeHeader(MHD_Connection* connection) {
    const char* value =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
    return value != nullptr ? value : "";
}

std::optional<std::string> RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string result(real);
    std::free(real);
    return result;
}

// The path an open descriptor names now, whatever links led to it.
std::optional<std::string> PathOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return std::nullopt;
    return std::string(target, size_t(length));
}

// Opens `path` for reading only when it lies inside the real folder
// `folderReal`, links followed: where the name leads is checked before the
// open (so a link to a device or a pipe is never touched) and what was opened
// is checked again on the descriptor (so a link swapped in between counts as
// what it is). The descriptor and the path it names, or -1 and nothing.
int OpenInsideFolder(const std::string& path, const std::string& folderReal,
                     std::string& opened) {
    if (folderReal.empty()) return -1;
    const std::optional<std::string> real = RealPath(path);
    if (!real || !IsInsideFolder(*real, folderReal) || IsProtectedFileName(*real)) return -1;
    const int fd = open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    const std::optional<std::string> named = PathOfDescriptor(fd);
    if (!named || !IsInsideFolder(*named, folderReal)) {
        close(fd);
        return -1;
    }
    opened = *named;
    return fd;
}

bool IsProtected(const tHttpServer::tConfig& config, const struct stat& info) {
    for (const auto& [device, inode] : config.protectedFiles) {
        if (info.st_dev == device && info.st_ino == inode) return true;
    }
    return false;
}

// A read error gives the reason; it never throws (a stream buffer's read
// error would, past any check of the stream's state).
std::optional<std::string> ReadFile(const std::string& path, std::string& error) {
    tFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
        if (got == 0) return bytes;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
        bytes.append(buffer, size_t(got));
    }
}

// The whole of an open regular file; nothing (with the reason) for anything
// else, so a pipe or a device in the folder is never read.
std::optional<std::string> ReadRegularFile(int fd, std::string& error) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) return bytes;
        bytes.append(buffer, size_t(got));
    }
}

// Local time of a file time, as the system's date-time values count it.
TDateTime LocalDateTime(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    return kUnixEpochDays + double(t + local.tm_gmtoff) / 86400.0;
}

// The certificate and key of `pem` as GnuTLS reads them; the reason when it
// cannot, so the log says what is wrong with the file.
std::optional<std::string> CheckCertificate(const std::string& pem) {
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != GNUTLS_E_SUCCESS) {
        return "no memory for the certificate";
    }
    gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                        unsigned(pem.size())};
    const int result =
        gnutls_certificate_set_x509_key_mem(credentials, &data, &data, GNUTLS_X509_FMT_PEM);
    gnutls_certificate_free_credentials(credentials);
    if (result < 0) return std::string(gnutls_strerror(result));
    return std::nullopt;
}

// Whether the request's headers frame it ambiguously, which RFC 9112 answers
// with 400 and a closed connection: more than one Host header, or
// Content-Length values (in several headers or a comma list) that are not
// all the same number. A front proxy and this server could otherwise read
// different requests out of the same bytes.
bool AmbiguousFraming(MHD_Connection* connection) {
    struct tSeen {
        int hosts = 0;
        std::optional<std::string> length;
        bool bad = false;
    } seen;
    MHD_get_connection_values(
        connection, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            auto& seen = *static_cast<tSeen*>(cls);
            if (strcasecmp(key, MHD_HTTP_HEADER_HOST) == 0) ++seen.hosts;
            if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) != 0) return MHD_YES;
            std::string_view rest = value != nullptr ? value : "";
            do {
                const size_t comma = std::min(rest.find(','), rest.size());
                std::string_view item = rest.substr(0, comma);
                rest.remove_prefix(std::min(comma + 1, rest.size()));
                while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
                    item.remove_prefix(1);
                }
                while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
                    item.remove_suffix(1);
                }
                const bool digits = !item.empty() && std::all_of(item.begin(), item.end(), [](char c) {
                    return c >= '0' && c <= '9';
                });
                if (!digits || (seen.length && *seen.length != item)) seen.bad = true;
                seen.length = std::string(item);
            } while (!rest.empty());
            return MHD_YES;
        },
        &seen);
    return seen.bad || seen.hosts > 1;
}

// MHD decodes the path before the handler sees it, and a decoded NUL would
// cut it short there; the handler decodes it itself, so MHD leaves it be.
size_t KeepEncoded(void*, MHD_Connection*, char* text) {
    return std::strlen(text);
}

// A listening socket on `address` (empty: every address, IPv6 and IPv4 on
// one dual-stack socket; IPv4 alone where the system has no IPv6) and
// `port`. The socket is bound here rather than by MHD, so a failure names
// its reason; -1 and `error` then.
int OpenListener(const std::string& address, int port, bool& ipv6, std::string& error) {
    if (port < 0 || port > 65535) {
        error = "The port " + std::to_string(port) + " is no TCP port";
        return -1;
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    std::string literal = address;
    if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']') {
        literal = literal.substr(1, literal.size() - 2);
    }
    auto* four = reinterpret_cast<sockaddr_in*>(&storage);
    auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
    if (literal.empty()) {
        six->sin6_family = AF_INET6;
        six->sin6_addr = in6addr_any;
        six->sin6_port = htons(uint16_t(port));
        length = sizeof *six;
    } else if (inet_pton(AF_INET, literal.c_str(), &four->sin_addr) == 1) {
        four->sin_family = AF_INET;
        four->sin_port = htons(uint16_t(port));
        length = sizeof *four;
    } else if (inet_pton(AF_INET6, literal.c_str(), &six->sin6_addr) == 1) {
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(uint16_t(port));
        length = sizeof *six;
    } else {
        error = "The address " + address + " to listen on is no IPv4 or IPv6 address";
        return -1;
    }
    int listener = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 && literal.empty() && errno == EAFNOSUPPORT) {
        // No IPv6 on this system: every IPv4 address.
        storage = {};
        four->sin_family = AF_INET;
        four->sin_addr.s_addr = htonl(INADDR_ANY);
        four->sin_port = htons(uint16_t(port));
        length = sizeof *four;
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (listener < 0) {
        error = std::string("Could not create a socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1, off = 0;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ipv6 = storage.ss_family == AF_INET6;
    // Every address means IPv4 too, whatever the system's default for IPv6 sockets.
    if (ipv6 && literal.empty()) setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (bind(listener, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(listener, 1024) != 0) {
        error = "Could not bind socket to port " + std::to_string(port) +
                (address.empty() ? "" : " on " + address) + ": " + std::strerror(errno);
        close(listener);
        return -1;
    }
    return listener;
}

// The port a listening socket was given (the system's choice for port 0).
int ListenerPort(int listener) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
    if (storage.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

// True for the doorway's paths: what a fleet reads, and what the doorway settings guard.
bool IsDoorwayPath(std::string_view path) {
    return path == "metrics" || path == "api/sample.json" || path == "chart.png";
}

}  // namespace

tHttpConnectionLimits HttpConnectionLimits(uint64_t openFileLimit) {
    const uint64_t spare = openFileLimit > kHttpReservedFiles ? openFileLimit - kHttpReservedFiles : 0;
    tHttpConnectionLimits limits;
    limits.total = unsigned(std::clamp<uint64_t>(spare / 2, 2, kHttpConnectionLimit));
    limits.perAddress = std::clamp(limits.total / 8, 1u, kHttpConnectionsPerAddress);
    return limits;
}

tHttpServer::tHttpServer(tHttpPlaces places, IHttpHost& host, tLocaleFormats locale)
    : m_places(std::move(places)),
      m_host(host),
      m_locale(std::move(locale)),
      m_live(std::make_unique<tLiveMetrics>(m_places.systemRoot)) {}

tHttpServer::~tHttpServer() {
    Stop();
}

void tHttpServer::Stop() {
    {
        // A request waiting for a chart from this (main) thread would keep
        // the daemon from stopping.
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const std::weak_ptr<tChartOrder>& weak : m_orders) {
            if (const std::shared_ptr<tChartOrder> order = weak.lock()) order->Answer(std::nullopt);
        }
        m_orders.clear();
    }
    StopResumer();
    if (m_daemon != nullptr) {
        MHD_stop_daemon(m_daemon);
        m_daemon = nullptr;
    }
    m_port = 0;
    m_secure = false;
    const std::lock_guard lock(m_mutex);
    m_light.reset();
    m_banner.reset();
    m_stopping = false;
    m_charts.NewSample();
}

std::optional<std::string> tHttpServer::DrawChart(tStatsItem view, int width) {
    auto order = std::make_shared<tChartOrder>();
    std::future<std::optional<std::string>> answer = order->promise.get_future();
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) return std::nullopt;
        std::erase_if(m_orders, [](const std::weak_ptr<tChartOrder>& weak) { return weak.expired(); });
        m_orders.push_back(order);
    }
    m_host.OrderChart(view, width, [order](std::optional<std::string> png) {
        order->Answer(std::move(png));
    });
    // The host holds the order now; dropping it answers nothing at once.
    order.reset();
    if (answer.wait_for(std::chrono::seconds(kHttpChartWaitSeconds)) != std::future_status::ready) {
        m_host.LogEvent("hscg3 The chart was not drawn in time");
        return std::nullopt;
    }
    return answer.get();
}

std::shared_ptr<const tHttpServer::tPicture> tHttpServer::LoadPicture(const std::string& path,
                                                                      const std::string& folderReal,
                                                                      bool log) {
    // A picture obeys the rule of every file served from the image folder:
    // no link out of its folder, no settings file under another name.
    std::string opened;
    const int fd = OpenInsideFolder(path, folderReal, opened);
    std::string error = "not a file inside " + folderReal;
    std::optional<std::string> bytes;
    if (fd >= 0) {
        bytes = ReadRegularFile(fd, error);
        close(fd);
    }
    if (!bytes) {
        if (log) m_host.LogEvent("hscg3 " + path + ": " + error);
        return nullptr;
    }
    auto picture = std::make_shared<tPicture>();
    picture->bytes = std::make_shared<const std::string>(std::move(*bytes));
    picture->contentType = ContentTypeFor(path);
    picture->whole = SharedResponse(picture->bytes, 0, picture->bytes->size());
    MHD_add_response_header(picture->whole, MHD_HTTP_HEADER_CONTENT_TYPE,
                            picture->contentType.c_str());
    MHD_add_response_header(picture->whole, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    MHD_add_response_header(picture->whole, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    return picture;
}

void tHttpServer::Reconfigure(const tSettings& settings) {
    Stop();
    auto config = std::make_shared<tConfig>();
    std::error_code ec;
    config->imageDirectory = settings.LocalPath;
    if (config->imageDirectory.empty() || !fs::is_directory(config->imageDirectory, ec)) {
        config->imageDirectory = m_places.settingsDirectory;
    }
    if (!config->imageDirectory.empty() && config->imageDirectory.back() != '/') {
        config->imageDirectory += '/';
    }
    config->lightName = settings.Light;
    config->bannerName = settings.Banner;
    config->wwwDirectory = m_places.programDirectory + "www";
    config->wwwReal = RealPath(config->wwwDirectory).value_or("");
    config->imageReal = RealPath(config->imageDirectory).value_or("");
    for (const std::string& folder : {m_places.settingsDirectory, m_places.programDirectory}) {
        for (const std::string_view name : {kClientIni, kDisplayIni, kServerIni,
                                            std::string_view("Calorix.pem")}) {
            struct stat info {};
            if (stat((folder + std::string(name)).c_str(), &info) == 0) {
                config->protectedFiles.emplace_back(info.st_dev, info.st_ino);
            }
        }
    }
    ConfigureDoorway(settings, *config);
    {
        const std::lock_guard lock(m_mutex);
        m_config = config;
    }
    if (!settings.HTTPServerActive) return;

    const std::string pemFile = m_places.programDirectory + "Calorix.pem";
    const bool secure = fs::exists(pemFile, ec);
    m_pem.clear();
    if (secure) {
        std::string error;
        std::optional<std::string> pem = ReadFile(pemFile, error);
        if (!pem) {
            ReportProblem("Cannot read " + pemFile + ": " + error);
            return;
        }
        if (const std::optional<std::string> problem = CheckCertificate(*pem)) {
            ReportProblem("The certificate and key in " + pemFile + " cannot be used: " + *problem);
            return;
        }
        m_pem = std::move(*pem);
    }

    bool ipv6 = false;
    std::string error;
    const int listener = OpenListener(settings.HTTPServerAddress, settings.HTTPServerPort, ipv6,
                                      error);
    if (listener < 0) {
        ReportProblem(error);
        return;
    }

    // The pictures saved before (or by an earlier run) are served until the
    // next save replaces them.
    {
        auto light =
            LoadPicture(config->imageDirectory + config->lightName, config->imageReal, false);
        auto banner =
            LoadPicture(config->imageDirectory + config->bannerName, config->imageReal, false);
        const std::lock_guard lock(m_mutex);
        m_light = std::move(light);
        m_banner = std::move(banner);
    }

    // The connections stay below the open-file limit with a reserve for the
    // monitor's own files, so a flood of clients never costs a saved picture
    // or a loaded font.
    const tHttpConnectionLimits limits = HttpConnectionLimits(OpenFileLimit());
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (secure) flags |= MHD_USE_TLS;
    if (ipv6) flags |= MHD_USE_IPv6;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, listener, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, 2, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, kHttpConnectionTimeoutSeconds, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.perAddress, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, limits.total, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, kHttpConnectionMemory, nullptr},
        {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&KeepEncoded), nullptr},
        // Strict reading of requests: an HTTP/1.1 request without Host is
        // answered 400, as RFC 9112 asks.
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
    };
    if (secure) {
        // One PEM holds both; GnuTLS picks the certificate and the key out of it.
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, m_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, m_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0,
                           const_cast<char*>("NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2")});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The thread that lets held answers go is there before the first request.
    StartResumer();
    m_daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr,
        reinterpret_cast<MHD_AccessHandlerCallback>(&tHttpServer::Dispatch), this,
        MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (m_daemon == nullptr) {
        StopResumer();
        close(listener);
        ReportProblem("The web server could not start on port " +
                      std::to_string(settings.HTTPServerPort));
        const std::lock_guard lock(m_mutex);
        m_light.reset();
        m_banner.reset();
        return;
    }
    m_port = ListenerPort(listener);
    m_secure = secure;
}

void tHttpServer::ConfigureDoorway(const tSettings& settings, tConfig& config) {
    config.doorway = settings.HTTPDoorway;
    std::vector<std::string> bad;
    config.doorwayAllow = tAddressList::Parse(settings.HTTPDoorwayAllow, bad);
    if (bad.empty()) return;
    // A list that cannot be read opens the doorway to nobody rather than to everyone.
    config.doorwayClosed = true;
    // Said only where it shuts something that would be served.
    if (!config.doorway || !settings.HTTPServerActive) return;
    std::string entries;
    for (const std::string& entry : bad) {
        entries += (entries.empty() ? "\"" : ", \"") + entry + "\"";
    }
    ReportProblem("HTTPDoorwayAllow: " + entries + (bad.size() == 1 ? " is" : " are") +
                  " no address or network; the doorway is closed to everyone");
}

void tHttpServer::ReportProblem(const std::string& text) {
    m_host.LogEvent("io1 " + text);
    m_host.ReportProblem(text);
}

bool tHttpServer::DoorwayAllows(MHD_Connection* connection, const tConfig& config) {
    if (config.doorwayAllow.AllowsEveryone()) return true;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info != nullptr && config.doorwayAllow.Allows(info->client_addr);
}

void tHttpServer::PictureSaved(bool banner, const std::string& path) {
    if (!Running()) return;
    // The save wrote the file in its own folder; it is read from there alone.
    const std::string folderReal =
        RealPath(fs::path(path).parent_path().string()).value_or("");
    std::shared_ptr<const tPicture> picture = LoadPicture(path, folderReal, true);
    // A picture that cannot be read leaves the one served before.
    if (!picture) return;
    const std::lock_guard lock(m_mutex);
    (banner ? m_banner : m_light) = std::move(picture);
}

void tHttpServer::SampleTaken(const tReadingSet& rs, const tSettings& settings,
                              const std::vector<tAlarm>& alarms,
                              std::optional<int> emergencyReady) {
    if (!Running()) return;
    auto sample = std::make_shared<const tServedSample>(rs, settings, alarms, emergencyReady);
    {
        const std::lock_guard lock(m_mutex);
        m_sample = std::move(sample);
    }
    // Charts drawn on request may take a twentieth of the reading interval.
    const std::chrono::milliseconds interval(std::max<int32_t>(settings.ReadTemp, 1));
    m_charts.NewSample(std::chrono::duration_cast<tChartCache::tClock::duration>(interval) /
                           kChartDrawingShareDivisor,
                       interval);
}

int tHttpServer::Dispatch(void* self, MHD_Connection* connection, const char* url,
                          const char* method, const char*, const char*, size_t* uploadSize,
                          void** requestContext) {
    // The first call brings the headers only. Answering on the second keeps
    // the connection alive for the next request; an answer queued on the
    // first call closes it.
    if (*requestContext == nullptr) {
        *requestContext = &g_requestSeen;
        // Answered at once, before any body is read: the connection closes.
        if (AmbiguousFraming(connection)) {
            try {
                const tAnswer answer = ErrorAnswer(MHD_HTTP_BAD_REQUEST);
                const MHD_Result queued =
                    MHD_queue_response(connection, answer.status, answer.response);
                MHD_destroy_response(answer.response);
                return queued;
            } catch (const std::exception&) {
                return MHD_NO;
            }
        }
        return MHD_YES;
    }
    // A body is read and dropped: no method here takes one.
    if (*uploadSize != 0) {
        *uploadSize = 0;
        return MHD_YES;
    }
    auto* server = static_cast<tHttpServer*>(self);
    const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    const bool held = *requestContext == &g_requestHeld;
    tAnswer answer;
    try {
        if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0) {
            answer = ErrorAnswer(MHD_HTTP_METHOD_NOT_ALLOWED);
            MHD_add_response_header(answer.response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
        } else {
            answer = server->Handle(connection, url, head, held);
        }
    } catch (const std::exception& e) {
        server->m_host.LogEvent(std::string("hscg3 ") + e.what());
        if (answer.response != nullptr && answer.owned) MHD_destroy_response(answer.response);
        answer = {};
        try {
            answer = ErrorAnswer(MHD_HTTP_INTERNAL_SERVER_ERROR);
        } catch (const std::exception&) {
            return MHD_NO;  // no memory even for the error page: drop the connection
        }
    }
    if (answer.hold) {
        // Asked again once resumed; answered then.
        if (server->HoldConnection(connection)) {
            *requestContext = &g_requestHeld;
            return MHD_YES;
        }
        try {
            answer = server->Handle(connection, url, head, true);
        } catch (const std::exception& e) {
            server->m_host.LogEvent(std::string("hscg3 ") + e.what());
            return MHD_NO;
        }
    }
    const MHD_Result queued = MHD_queue_response(connection, answer.status, answer.response);
    if (answer.owned) MHD_destroy_response(answer.response);
    return queued;
}

bool tHttpServer::HoldConnection(MHD_Connection* connection) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping) return false;
    }
    const std::lock_guard lock(m_heldMutex);
    if (!m_resumerRunning || m_resumerStop) return false;
    MHD_suspend_connection(connection);
    m_held.emplace_back(std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(kHttpChartPaceMilliseconds),
                        connection);
    m_heldWake.notify_one();
    return true;
}

void tHttpServer::StartResumer() {
    {
        const std::lock_guard lock(m_heldMutex);
        m_resumerStop = false;
        m_resumerRunning = true;
    }
    m_resumer = std::thread([this] {
        std::unique_lock lock(m_heldMutex);
        while (!m_resumerStop) {
            if (m_held.empty()) {
                m_heldWake.wait(lock);
                continue;
            }
            const auto due = std::min_element(m_held.begin(), m_held.end())->first;
            if (m_heldWake.wait_until(lock, due) != std::cv_status::timeout) continue;
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(m_held, [now](const auto& entry) {
                if (entry.first > now) return false;
                MHD_resume_connection(entry.second);
                return true;
            });
        }
    });
}

void tHttpServer::StopResumer() {
    {
        const std::lock_guard lock(m_heldMutex);
        m_resumerStop = true;
        m_heldWake.notify_one();
    }
    if (m_resumer.joinable()) m_resumer.join();
    ResumeHeldConnections();
    const std::lock_guard lock(m_heldMutex);
    m_resumerRunning = false;
}

void tHttpServer::ResumeHeldConnections() {
    // The daemon must not stop with a connection suspended; each is answered
    // (the server is stopping) before it closes.
    const std::lock_guard lock(m_heldMutex);
    for (const auto& [due, connection] : m_held) MHD_resume_connection(connection);
    m_held.clear();
}

tHttpServer::tAnswer tHttpServer::Handle(MHD_Connection* connection, std::string_view url,
                                         bool head, bool heldBack) {
    const std::optional<std::string> normalised = NormaliseRequestPath(url);
    if (!normalised) return ErrorAnswer(MHD_HTTP_NOT_FOUND);
    const std::string& path = *normalised;
    std::shared_ptr<const tConfig> config;
    std::shared_ptr<const tPicture> light, banner;
    std::shared_ptr<const tServedSample> sample;
    {
        const std::lock_guard lock(m_mutex);
        config = m_config;
        light = m_light;
        banner = m_banner;
        sample = m_sample;
    }
    if (!config) return ErrorAnswer(MHD_HTTP_NOT_FOUND);
    const std::string webFile = config->wwwDirectory + "/" + path;

    // The start page, unless www/ has an index.html of its own.
    struct stat info {};
    if (path == "index.html" && stat(webFile.c_str(), &info) != 0) {
        return Page(MHD_HTTP_OK, StartPage(config->lightName, light != nullptr,
                                           config->bannerName, banner != nullptr));
    }

    // The image directory: the two pictures from memory, and its index.html.
    const std::shared_ptr<const tPicture>* held = nullptr;
    if (path == config->lightName && light) held = &light;
    if (held == nullptr && path == config->bannerName && banner) held = &banner;
    if (held != nullptr && !IsProtectedFileName(path)) {
        const std::shared_ptr<const tPicture>& picture = *held;
        const uint64_t size = picture->bytes->size();
        const tRangeAnswer range =
            head ? tRangeAnswer{} : AnswerRange(RangeHeader(connection), size);
        if (range.kind == tRangeAnswer::tKind::Unsatisfiable) return Unsatisfiable(size);
        if (range.kind == tRangeAnswer::tKind::Whole) {
            return {MHD_HTTP_OK, picture->whole, false, picture};
        }
        tAnswer answer{MHD_HTTP_PARTIAL_CONTENT,
                       SharedResponse(picture->bytes, range.first, range.last - range.first + 1)};
        MHD_add_response_header(answer.response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                picture->contentType.c_str());
        MHD_add_response_header(answer.response, MHD_HTTP_HEADER_CONTENT_RANGE,
                                ContentRange(range, size).c_str());
        return answer;
    }
    if (path == "index.html") {
        std::string opened;
        const int fd = OpenInsideFolder(config->imageDirectory + path, config->imageReal, opened);
        if (fd >= 0) return ServeFile(connection, *config, fd, head);
    }

    // The fleet's doorway.
    if (IsDoorwayPath(path)) {
        if (!config->doorway) return ErrorAnswer(MHD_HTTP_NOT_FOUND);
        if (config->doorwayClosed || !DoorwayAllows(connection, *config)) {
            return ErrorAnswer(MHD_HTTP_FORBIDDEN);
        }
    }
    if (path == "metrics" || path == "api/sample.json") {
        if (!sample) {
            return Page(MHD_HTTP_SERVICE_UNAVAILABLE, "No sample has been taken yet.\n",
                        "text/plain; charset=utf-8");
        }
        std::string body = path == "metrics" ? sample->Metrics(*m_live) : sample->Json();
        const char* accepted = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                           MHD_HTTP_HEADER_ACCEPT_ENCODING);
        std::optional<std::string> packed;
        if (accepted != nullptr && AcceptsGzip(accepted)) packed = GzipText(body);
        tAnswer answer = Page(MHD_HTTP_OK, packed ? std::move(*packed) : std::move(body),
                              path == "metrics" ? kMetricsContentType : "application/json");
        if (packed)
            MHD_add_response_header(answer.response, MHD_HTTP_HEADER_CONTENT_ENCODING, "gzip");
        MHD_add_response_header(answer.response, MHD_HTTP_HEADER_VARY, "Accept-Encoding");
        MHD_add_response_header(answer.response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
        return answer;
    }
    if (path == "chart.png") return ServeChart(connection, heldBack);

    return ServeWeb(connection, *config, path, head);
}

tHttpServer::tAnswer tHttpServer::ServeWeb(MHD_Connection* connection, const tConfig& config,
                                           const std::string& path, bool head) {
    if (config.wwwReal.empty() || IsProtectedFileName(path)) {
        return ErrorAnswer(MHD_HTTP_NOT_FOUND);
    }
    std::string opened;
    const int fd = OpenInsideFolder(config.wwwDirectory + "/" + path, config.wwwReal, opened);
    if (fd < 0) return ErrorAnswer(MHD_HTTP_NOT_FOUND);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return ErrorAnswer(MHD_HTTP_NOT_FOUND);
    }
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        return Page(MHD_HTTP_OK, Listing(config, path, opened));
    }
    return ServeFile(connection, config, fd, head);
}

tHttpServer::tAnswer tHttpServer::ServeFile(MHD_Connection* connection, const tConfig& config,
                                            int fd, bool head) {
    struct stat info {};
    const std::optional<std::string> opened = PathOfDescriptor(fd);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || IsProtected(config, info) ||
        !opened || IsProtectedFileName(*opened)) {
        close(fd);
        return ErrorAnswer(MHD_HTTP_NOT_FOUND);
    }
    const uint64_t size = uint64_t(info.st_size);
    const tRangeAnswer range = head ? tRangeAnswer{} : AnswerRange(RangeHeader(connection), size);
    if (range.kind == tRangeAnswer::tKind::Unsatisfiable) {
        close(fd);
        return Unsatisfiable(size);
    }
    const bool part = range.kind == tRangeAnswer::tKind::Part;
    const uint64_t first = part ? range.first : 0;
    const uint64_t count = part ? range.last - range.first + 1 : size;
    // The response owns the descriptor from here and closes it.
    MHD_Response* response = MHD_create_response_from_fd_at_offset64(count, fd, first);
    if (response == nullptr) {
        close(fd);
        throw std::runtime_error("no memory for a response");
    }
    tAnswer answer{part ? unsigned(MHD_HTTP_PARTIAL_CONTENT) : unsigned(MHD_HTTP_OK), response};
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            ContentTypeFor(*opened).c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    if (part) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                                ContentRange(range, size).c_str());
    }
    return answer;
}

std::string tHttpServer::Listing(const tConfig& config, const std::string& path,
                                 const std::string& realFolder) {
    std::vector<tListingEntry> entries;
    DIR* folder = opendir(realFolder.c_str());
    if (folder == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
    const std::string timePattern = m_locale.shortDateFormat + " " + m_locale.longTimeFormat;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string full = realFolder + "/" + name;
        // An entry that leads out of www/ is not shown at all.
        const std::optional<std::string> real = RealPath(full);
        if (real && !IsInsideFolder(*real, config.wwwReal)) continue;
        tListingEntry shown{name, "", ""};
        struct stat info {};
        if (stat(full.c_str(), &info) != 0) {
            const std::string reason = std::strerror(errno);
            m_host.LogEvent("hscg1 " + name + ": " + reason);
            m_host.LogEvent("hscg2 " + name + ": " + reason);
        } else {
            shown.time = FormatDateTime(timePattern, LocalDateTime(info.st_mtime), m_locale);
            if (S_ISREG(info.st_mode)) {
                shown.size = ListingSizeText(uint64_t(info.st_size), m_locale.decimalSeparator);
            } else {
                m_host.LogEvent("hscg2 " + name + ": not a file");
            }
        }
        entries.push_back(std::move(shown));
    }
    closedir(folder);
    return ListingPage(path, entries);
}

tHttpServer::tAnswer tHttpServer::ServeChart(MHD_Connection* connection, bool heldBack) {
    auto argument = [&](const char* name) -> std::optional<std::string> {
        const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
        if (value == nullptr) return std::nullopt;
        return PercentDecode(value);
    };
    tStatsItem view = tStatsItem::Live;
    if (const std::optional<std::string> text = argument("view")) {
        if (*text == "live") {
            view = tStatsItem::Live;
        } else if (*text == "24h") {
            view = tStatsItem::Stats24;
        } else if (*text == "7d") {
            view = tStatsItem::Stats7;
        } else {
            return Page(MHD_HTTP_BAD_REQUEST, "view must be live, 24h or 7d\n",
                        "text/plain; charset=utf-8");
        }
    }
    int width = 0;
    if (const std::optional<std::string> text = argument("width")) {
        const auto [end, code] = std::from_chars(text->data(), text->data() + text->size(), width);
        if (code != std::errc() || end != text->data() + text->size() || width < kChartWidthMin ||
            width > kChartWidthMax) {
            return Page(MHD_HTTP_BAD_REQUEST, "width must be a whole number from 480 to 3072\n",
                        "text/plain; charset=utf-8");
        }
    }
    const tChartAnswer chart = m_charts.Get(view, SnapChartWidth(width), [this](tStatsItem v, int w) {
        return DrawChart(v, w);
    });
    // Past the budget an answer is held back first, once.
    const bool substitute =
        chart.retryAfterSeconds > 0 || (chart.png && chart.width != SnapChartWidth(width));
    if (substitute && !heldBack) {
        tAnswer hold;
        hold.hold = true;
        return hold;
    }
    const std::shared_ptr<const std::string>& png = chart.png;
    if (!png) {
        tAnswer answer = Page(MHD_HTTP_SERVICE_UNAVAILABLE, "The chart cannot be drawn now.\n",
                              "text/plain; charset=utf-8");
        if (chart.retryAfterSeconds > 0) {
            MHD_add_response_header(answer.response, MHD_HTTP_HEADER_RETRY_AFTER,
                                    std::to_string(chart.retryAfterSeconds).c_str());
        }
        return answer;
    }
    MHD_Response* response = SharedResponse(png, 0, png->size());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "image/png");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    return {MHD_HTTP_OK, response};
}

}  // namespace cx
