// Forwarders for the GnuTLS functions the FTP client and the web server call,
// opening the library on first use (see LazyLibrary.h). Each answers as the
// library does when a call fails when the library cannot be opened, so the
// callers' usual error paths report it.
#include <gnutls/gnutls.h>

#include "monitor/publish/lazy/LazyLibrary.h"

using cx::GnutlsLibrary;

namespace {

// The error every value-returning forwarder reports when its function cannot be had; GnuTLS error
// codes are negative, so callers take their error path.
constexpr int kUnavailable = GNUTLS_E_INTERNAL_ERROR;

// Called through the program's gnutls_free. The library's variable is looked up once, at the first
// call; when the library or the variable is missing, or it holds no function, the memory is not
// released.
void ForwardFree(void* pointer) {
    // The library's own release routine is a variable holding a function.
    static const auto variable =
        reinterpret_cast<gnutls_free_function*>(GnutlsLibrary().Symbol("gnutls_free"));
    if (variable && *variable) (*variable)(pointer);
}

}  // namespace

extern "C" {

// The program's own definition of the library's free variable, so code in the program that calls
// gnutls_free reaches the forwarder; the library opened with local binding keeps using its own.
gnutls_free_function gnutls_free = ForwardFree;

// On failure the session is left unset and the caller gets kUnavailable, so it must not deinit a
// session whose init failed.
int gnutls_init(gnutls_session_t* session, unsigned int flags) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_init);
    return f ? f(session, flags) : kUnavailable;
}

void gnutls_deinit(gnutls_session_t session) {
    // Without the library there is nothing to release, so the void forwarders do nothing.
    if (const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_deinit)) f(session);
}

int gnutls_bye(gnutls_session_t session, gnutls_close_request_t how) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_bye);
    return f ? f(session, how) : kUnavailable;
}

int gnutls_handshake(gnutls_session_t session) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_handshake);
    return f ? f(session) : kUnavailable;
}

int gnutls_error_is_fatal(int error) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_error_is_fatal);
    // Without the library every error is reported as fatal, so callers stop instead of retrying.
    return f ? f(error) : 1;
}

const char* gnutls_strerror(int error) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_strerror);
    // The text callers log in place of the library's error message.
    return f ? f(error) : "the TLS library (libgnutls.so.30) cannot be opened";
}

int gnutls_priority_set_direct(gnutls_session_t session, const char* priorities,
                               const char** errorPosition) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_priority_set_direct);
    return f ? f(session, priorities, errorPosition) : kUnavailable;
}

int gnutls_credentials_set(gnutls_session_t session, gnutls_credentials_type_t type, void* cred) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_credentials_set);
    return f ? f(session, type, cred) : kUnavailable;
}

int gnutls_certificate_allocate_credentials(gnutls_certificate_credentials_t* res) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_certificate_allocate_credentials);
    return f ? f(res) : kUnavailable;
}

void gnutls_certificate_free_credentials(gnutls_certificate_credentials_t sc) {
    if (const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_certificate_free_credentials)) f(sc);
}

int gnutls_certificate_set_x509_key_mem(gnutls_certificate_credentials_t res,
                                        const gnutls_datum_t* cert, const gnutls_datum_t* key,
                                        gnutls_x509_crt_fmt_t type) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_certificate_set_x509_key_mem);
    return f ? f(res, cert, key, type) : kUnavailable;
}

// The negative code makes callers treat the receive, like the send below, as failed rather than as
// a count of bytes.
ssize_t gnutls_record_recv(gnutls_session_t session, void* data, size_t size) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_record_recv);
    return f ? f(session, data, size) : kUnavailable;
}

ssize_t gnutls_record_send(gnutls_session_t session, const void* data, size_t size) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_record_send);
    return f ? f(session, data, size) : kUnavailable;
}

int gnutls_server_name_set(gnutls_session_t session, gnutls_server_name_type_t type,
                           const void* name, size_t length) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_server_name_set);
    return f ? f(session, type, name, length) : kUnavailable;
}

int gnutls_session_get_data2(gnutls_session_t session, gnutls_datum_t* data) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_session_get_data2);
    return f ? f(session, data) : kUnavailable;
}

int gnutls_session_set_data(gnutls_session_t session, const void* data, size_t size) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_session_set_data);
    return f ? f(session, data, size) : kUnavailable;
}

int gnutls_session_is_resumed(gnutls_session_t session) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_session_is_resumed);
    // Zero answers that the session was not resumed.
    return f ? f(session) : 0;
}

void gnutls_transport_set_ptr(gnutls_session_t session, gnutls_transport_ptr_t pointer) {
    if (const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_transport_set_ptr)) f(session, pointer);
}

void gnutls_transport_set_pull_function(gnutls_session_t session, gnutls_pull_func pull) {
    if (const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_transport_set_pull_function))
        f(session, pull);
}

void gnutls_transport_set_push_function(gnutls_session_t session, gnutls_push_func push) {
    if (const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_transport_set_push_function))
        f(session, push);
}

const gnutls_datum_t* gnutls_certificate_get_peers(gnutls_session_t session, unsigned int* count) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_certificate_get_peers);
    // Without the library there are no peer certificates: the count is zeroed and null returned,
    // so callers see an empty list.
    if (f) return f(session, count);
    *count = 0;
    return nullptr;
}

int gnutls_fingerprint(gnutls_digest_algorithm_t algorithm, const gnutls_datum_t* data,
                       void* result, size_t* size) {
    const auto f = CX_LAZY_FUNCTION(GnutlsLibrary(), gnutls_fingerprint);
    return f ? f(algorithm, data, result, size) : kUnavailable;
}

}  // extern "C"
