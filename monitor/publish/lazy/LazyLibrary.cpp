#include "monitor/publish/lazy/LazyLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace cx {

namespace {

// One lock for every library: opening happens once per run and library.
std::mutex& OpenLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void tLazyLibrary::Open() {
    if (m_tried) return;
    m_tried = true;
    // Local binding: the library's own names stay its own, so they never
    // stand in for the forwarders of the same names in the program.
    m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_error = std::string("cannot open ") + m_soname + (reason ? std::string(": ") + reason : "");
    }
}

void* tLazyLibrary::Symbol(const char* name) {
    std::lock_guard<std::mutex> guard(OpenLock());
    Open();
    if (!m_handle) return nullptr;
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address && m_error.empty()) m_error = std::string(m_soname) + " has no " + name;
    return address;
}

bool tLazyLibrary::Loaded() const {
    std::lock_guard<std::mutex> guard(OpenLock());
    return m_handle != nullptr;
}

std::string tLazyLibrary::LoadError() const {
    std::lock_guard<std::mutex> guard(OpenLock());
    return m_error;
}

tLazyLibrary& GnutlsLibrary() {
    static tLazyLibrary library("libgnutls.so.30");
    return library;
}

tLazyLibrary& MicrohttpdLibrary() {
    static tLazyLibrary library("libmicrohttpd.so.12");
    return library;
}

}  // namespace cx
