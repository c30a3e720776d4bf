#pragma once
// Uploads by SCP through PuTTY's `pscp`, an outside program: the command
// line, the wait in steps with its limit, and the kill of a `pscp` that runs
// too long. The password never stands on the command line, where every local
// user can read it in /proc: it goes through `-pwfile`, a file only the owner
// can read, removed when the run ends.
//
// Host keys: `pscp -batch` refuses a server whose key is not in PuTTY's cache
// (~/.putty/sshhostkeys) rather than asking. That is kept on purpose: taking
// any key unseen would hand the password to whoever answers on the address.
// The user accepts the server's key once by running pscp or putty by hand.
#include <functional>
#include <string>
#include <vector>

namespace cx {

struct tScpJob {
    std::string programDirectory;  // searched for "pscp" before PATH
    std::string host, user, password, remotePath;
    int port = 22;
    std::vector<std::string> files;  // local paths, in upload order
};

// The wait: `steps` checks `stepMs` apart (150 x 100 ms: 15 s).
struct tScpTiming {
    int steps = 150;
    int stepMs = 100;
};

struct tScpEvents {
    std::function<void(const std::string&)> log;  // event-log lines
    std::function<bool()> stopRequested;          // shutdown: kill at once
};

enum class tScpOutcome {
    NotStarted,  // bad settings or no pscp; nothing ran
    Ended,       // pscp ended within the wait (whatever its exit code)
    Killed,      // pscp ran too long (or shutdown came) and was killed
};

struct tScpResult {
    tScpOutcome outcome = tScpOutcome::NotStarted;
    int exitCode = -1;  // pscp's exit code when it ended by itself
    // What pscp wrote to its standard output and error (at most the last
    // 64 KB), the password masked.
    std::string output;
};

// Why a pscp that ended with `result` failed, for the status line and the
// log: its last line of output, with control characters blanked; for a
// server whose host key PuTTY does not know yet, how to accept it (one pscp
// run by hand). Empty when it ended with 0.
std::string ScpFailure(const tScpResult& result, const tScpJob& job);

// The pscp to run: "pscp" in the program directory when it is an executable
// file there, else the first one on PATH; empty when there is none.
std::string FindPscp(const std::string& programDirectory);

// The arguments after the program name:
// -v -batch -P port -pwfile FILE files... user@host:remotePath
std::vector<std::string> PscpArguments(const tScpJob& job, const std::string& passwordFile);

// Runs pscp for `job` from the program directory, with no terminal and its
// output kept for the result, and waits as `timing` says. Logs "Started with pid N",
// and for a kill "Killing process with handle N..." then "Done." or
// "Failed!". A password, user or host with a line break, or a user or host
// that pscp would take for an option, starts nothing.
tScpResult RunPscp(const tScpJob& job, const tScpEvents& events, tScpTiming timing = {});

}  // namespace cx
