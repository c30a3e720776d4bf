#pragma once
// A D-Bus daemon of the test's own, standing in for the system or the
// session bus; it ends with the object.
#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace cx::test {

class tPrivateBus {
public:
    tPrivateBus() {
        std::FILE* out =
            ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!out) return;
        char line[512];
        if (std::fgets(line, sizeof line, out)) address = Trimmed(line);
        if (std::fgets(line, sizeof line, out)) pid = std::atoi(line);
        ::pclose(out);
    }
    ~tPrivateBus() {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    tPrivateBus(const tPrivateBus&) = delete;
    tPrivateBus& operator=(const tPrivateBus&) = delete;

    std::string address;
    pid_t pid = 0;

private:
    static std::string Trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }
};

}  // namespace cx::test
