// Forwarders for the libmicrohttpd functions the web server calls, opening
// the library on first use (see LazyLibrary.h). Without the library the
// server does not start and says why where it logs a failed start.
#include <cstdarg>

#include <microhttpd.h>

#include "monitor/publish/lazy/LazyLibrary.h"

using cx::MicrohttpdLibrary;

extern "C" {

// Returns null when the library or this symbol cannot be resolved, and the server treats that as a
// failed start; LoadError() on MicrohttpdLibrary() then holds the reason.
struct MHD_Daemon* MHD_start_daemon_va(unsigned int flags, uint16_t port, MHD_AcceptPolicyCallback apc,
                                       void* apcCls, MHD_AccessHandlerCallback dh, void* dhCls,
                                       va_list options) {
    // The macro's static pointer is set on the first call of this forwarder only, so later calls
    // reuse it, a null result included, and a missing symbol is not looked up again.
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_start_daemon_va);
    return f ? f(flags, port, apc, apcCls, dh, dhCls, options) : nullptr;
}

// A variadic function cannot pass its own arguments on, so the options are packed into a va_list
// and handed to the _va forwarder above; va_end follows once that call has consumed the list.
struct MHD_Daemon* MHD_start_daemon(unsigned int flags, uint16_t port, MHD_AcceptPolicyCallback apc,
                                    void* apcCls, MHD_AccessHandlerCallback dh, void* dhCls, ...) {
    va_list options;
    va_start(options, dhCls);
    struct MHD_Daemon* daemon = MHD_start_daemon_va(flags, port, apc, apcCls, dh, dhCls, options);
    va_end(options);
    return daemon;
}

// With no resolved function the call does nothing, as do the suspend, resume and destroy
// forwarders below.
void MHD_stop_daemon(struct MHD_Daemon* daemon) {
    if (const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_stop_daemon)) f(daemon);
}

// "Unknown" stands in when unresolved, so callers that put the phrase into a status line always
// get a string.
const char* MHD_get_reason_phrase_for(unsigned int code) {
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_get_reason_phrase_for);
    return f ? f(code) : "Unknown";
}

const char* MHD_lookup_connection_value(struct MHD_Connection* connection, enum MHD_ValueKind kind,
                                        const char* key) {
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_lookup_connection_value);
    return f ? f(connection, kind, key) : nullptr;
}

// -1 marks the unresolved case, which a real count of values, zero included, cannot be mistaken
// for.
int MHD_get_connection_values(struct MHD_Connection* connection, enum MHD_ValueKind kind,
                              MHD_KeyValueIterator iterator, void* iteratorCls) {
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_get_connection_values);
    return f ? f(connection, kind, iterator, iteratorCls) : -1;
}

void MHD_suspend_connection(struct MHD_Connection* connection) {
    if (const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_suspend_connection)) f(connection);
}

void MHD_resume_connection(struct MHD_Connection* connection) {
    if (const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_resume_connection)) f(connection);
}

// MHD_NO is the library's own answer for a response that was not queued.
enum MHD_Result MHD_queue_response(struct MHD_Connection* connection, unsigned int statusCode,
                                   struct MHD_Response* response) {
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_queue_response);
    return f ? f(connection, statusCode, response) : MHD_NO;
}

// Null, the library's value for a response it could not create, also covers the unresolved case
// here and in the two creators below.
struct MHD_Response* MHD_create_response_from_buffer(size_t size, void* buffer,
                                                     enum MHD_ResponseMemoryMode mode) {
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_create_response_from_buffer);
    return f ? f(size, buffer, mode) : nullptr;
}

struct MHD_Response* MHD_create_response_from_buffer_with_free_callback_cls(
    size_t size, void* buffer, MHD_ContentReaderFreeCallback release, void* releaseCls) {
    const auto f =
        CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_create_response_from_buffer_with_free_callback_cls);
    return f ? f(size, buffer, release, releaseCls) : nullptr;
}

struct MHD_Response* MHD_create_response_from_fd_at_offset64(uint64_t size, int fd, uint64_t offset) {
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_create_response_from_fd_at_offset64);
    return f ? f(size, fd, offset) : nullptr;
}

void MHD_destroy_response(struct MHD_Response* response) {
    if (const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_destroy_response)) f(response);
}

enum MHD_Result MHD_add_response_header(struct MHD_Response* response, const char* header,
                                        const char* content) {
    const auto f = CX_LAZY_FUNCTION(MicrohttpdLibrary(), MHD_add_response_header);
    return f ? f(response, header, content) : MHD_NO;
}

}  // extern "C"
