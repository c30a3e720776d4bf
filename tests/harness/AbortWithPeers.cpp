// A small test program that starts two peers, says their process ids and
// aborts in the middle of its case: the harness test runs it to see the peers
// end with it and its last words name the case.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/PeerKeeper.h"

namespace cx {
namespace {

TEST(AbortWithPeers, StartsTwoPeersAndAborts) {
    test::tPeerStart polite;
    polite.words = {"sleep", "600"};
    // One that ignores the polite end: only the forced one takes it.
    test::tPeerStart stubborn;
    stubborn.words = {"/bin/sh", "-c", "trap '' TERM; sleep 600 & wait"};
    const pid_t first = test::SpawnPeer(polite);
    const pid_t second = test::SpawnPeer(stubborn);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    std::printf("peers %d %d\n", int(first), int(second));
    std::fflush(stdout);
    std::abort();
}

}  // namespace
}  // namespace cx
