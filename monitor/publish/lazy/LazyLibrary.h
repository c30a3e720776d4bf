#pragma once
// A shared library opened on its first use. The monitor reaches GnuTLS and
// libmicrohttpd through small forwarding functions of the same names (the
// Lazy*.cpp files beside this one) instead of linking them: linked, the two
// and what they pull in cost every monitor about 3 MB of resident memory
// from the start, although most never serve a page or upload over TLS. The
// forwarders open the library when a forwarder is first called and keep it
// open for the rest of the run.
#include <string>

namespace cx {

class tLazyLibrary {
public:
    // `soname` is the library's run-time name, e.g. "libgnutls.so.30".
    explicit tLazyLibrary(const char* soname) : m_soname(soname) {}
    tLazyLibrary(const tLazyLibrary&) = delete;
    tLazyLibrary& operator=(const tLazyLibrary&) = delete;

    // The address of `name` in the library, opening it first; null when the
    // library or the name cannot be found (the reason is in LoadError()).
    void* Symbol(const char* name);
    // Whether the library has been opened (for tests and the cost checks).
    bool Loaded() const;
    std::string LoadError() const;

private:
    void Open();

    const char* m_soname;
    void* m_handle = nullptr;
    std::string m_error;
    bool m_tried = false;
};

// The two libraries the forwarders open.
tLazyLibrary& GnutlsLibrary();
tLazyLibrary& MicrohttpdLibrary();

}  // namespace cx

// The forwarder of function `name` of library `library`, typed like the
// library's own declaration: resolved once, then a plain indirect call.
#define CX_LAZY_FUNCTION(library, name) \
    ([]() { \
        static const auto function = \
            reinterpret_cast<decltype(&::name)>((library).Symbol(#name)); \
        return function; \
    }())
