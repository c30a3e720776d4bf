#pragma once
// Every outside program a test starts (servers, displays, buses, browsers,
// monitors) is a peer: it runs in a process group of its own, with its output
// away from the test's, and a keeper process ends that group when the test
// program ends, however it ends (a failed assertion, an abort, a crash, a
// kill). So no peer outlives its test or holds the test runner's output open.
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cx::test {

struct tPeerStart {
    // The program (a path, or a name looked up on PATH) and its arguments.
    std::vector<std::string> words;
    // The whole environment of the peer; none: this program's own.
    std::optional<std::vector<std::string>> environment;
    // The folder it starts in; empty: this program's.
    std::string folder;
    // Where standard output goes (appended, created 0644); empty: /dev/null.
    std::string outputFile;
    // Where standard error goes; empty: where standard output goes.
    // Standard input is /dev/null unless `fds` gives one.
    std::string errorFile;
    // Standard error stays the test program's own, for a short command
    // whose complaints belong in the test's log.
    bool errorsToTest = false;
    // Descriptors of this program handed to the peer as {ours, the peer's}
    // (pipes, a listening socket); they are set after the output file.
    std::vector<std::pair<int, int>> fds;
};

// Starts a peer; its process id (also its group's), or -1 with `error` set.
pid_t SpawnPeer(const tPeerStart& start, std::string* error = nullptr);

// For peers started by fork(): the child calls setpgid(0, 0) before exec,
// the parent hands the child's id here. A peer that has ended needs no word:
// the keeper tells a later process with the same id by its start time.
void KeepPeerGroup(pid_t group);

// For a child the test program forked without exec (a piece of a test run
// apart): it is killed when the test program ends, and ends at once if that
// already happened. Call it first in the child.
void DieWithTestProgram();

// The keeper's own process id (started on first use), for the test that
// checks that peers end with an aborted test program.
pid_t PeerKeeperPid();

}  // namespace cx::test
