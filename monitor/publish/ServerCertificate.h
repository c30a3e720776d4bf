#pragma once
// Where the web server finds its certificate and key (one PEM file,
// "Calorix.pem"). The key is a secret: a packaged copy never takes it from
// its program folder, which every user can read and the package manager owns,
// and a file that is there but cannot be used is an error, never a quiet
// fall back to plain HTTP.
#include <string>

namespace cx {

inline constexpr const char* kServerPemName = "Calorix.pem";

struct tCertificatePlaces {
    std::string credentialsDirectory;  // systemd's LoadCredential= folder; empty: none
    std::string settingsDirectory;     // with trailing '/'
    std::string programDirectory;      // with trailing '/'
};

struct tCertificateChoice {
    std::string file;     // the PEM file to read; empty: none is there (plain HTTP)
    std::string problem;  // why the server must not start; empty when there is none
};

// The first Calorix.pem present among the credentials folder, the settings
// folder and, for a copy no package installed, the program folder. One in a
// packaged copy's program folder, or one whose presence cannot be checked
// (a folder on the way that cannot be searched), is a problem naming it.
tCertificateChoice ChooseServerCertificate(const tCertificatePlaces& places);

}  // namespace cx
