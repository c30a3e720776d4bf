/*
 * Checks the service's state machine and its worker gate. A table of control requests is replayed
 * through tServiceStates, checking the pending state each request leaves, the action Apply returns
 * and the state after it. Separately, a real thread is driven through tWorkerGate's start, pause
 * and stop.
 */
#include "service/ServiceMain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cx {
namespace {

using tAction = tServiceStates::tAction;

TEST(ServiceStates, ControlsPassThroughTheirPendingStates) {
    // One control and its expected effect; a step without a control checks the fresh object, which
    // starts in StartPending before its first Apply.
    struct tStep {
        std::optional<tServiceControl> control;  // none: the start itself
        tServiceState pending;
        tAction action;
        tServiceState after;
    };
    struct tCase {
        const char* name;
        std::vector<tStep> steps;
    };
    const auto S = tServiceState::StartPending;
    const tCase cases[] = {
        {"start_then_stop",
         {{std::nullopt, S, tAction::Resume, tServiceState::Running},
          {tServiceControl::Stop, tServiceState::StopPending, tAction::Stop,
           tServiceState::StopPending}}},
        {"pause_then_stop",
         {{std::nullopt, S, tAction::Resume, tServiceState::Running},
          {tServiceControl::Pause, tServiceState::PausePending, tAction::Suspend,
           tServiceState::Paused},
          {tServiceControl::Stop, tServiceState::StopPending, tAction::Stop,
           tServiceState::StopPending}}},
        {"pause_continue",
         {{std::nullopt, S, tAction::Resume, tServiceState::Running},
          {tServiceControl::Pause, tServiceState::PausePending, tAction::Suspend,
           tServiceState::Paused},
          {tServiceControl::Continue, tServiceState::ContinuePending, tAction::Resume,
           tServiceState::Running}}},
    };
    for (const tCase& c : cases) {
        tServiceStates states;
        for (const tStep& step : c.steps) {
            if (step.control) states.Request(*step.control);
            EXPECT_EQ(states.State(), step.pending) << c.name;
            EXPECT_EQ(states.Apply(), step.action) << c.name;
            EXPECT_EQ(states.State(), step.after) << c.name;
        }
        // Once settled, another Apply returns None, except after a stop, whose StopPending state
        // keeps returning Stop.
        EXPECT_EQ(states.Apply(),
                  c.steps.back().action == tAction::Stop ? tAction::Stop : tAction::None)
            << c.name << ": a settled state asks for nothing more";
    }
}

TEST(WorkerGate, HeldUntilStartedAndAStopWhilePausedLetsTheWorkerGo) {
    tWorkerGate gate;
    std::atomic<int> phase{0};
    std::thread worker([&] {
        // WaitForStart returns false for a gate stopped before it was ever resumed, so such a
        // worker never runs.
        if (!gate.WaitForStart()) return;
        phase = 1;
        // The worker loops in 10 ms sleeps until StoppableSleep returns false, which the test
        // expects only after Stop, even while the gate is suspended.
        while (gate.StoppableSleep(10)) {
        }
        phase = 2;
    });
    gate.Resume();
    while (phase.load() == 0) std::this_thread::yield();
    // The suspend comes only after the worker has set phase 1, so the pause reaches it inside the
    // sleep loop rather than in WaitForStart.
    gate.Suspend();
    // However long it is paused, only the stop releases it, and then with "stop".
    gate.Stop();
    worker.join();
    EXPECT_EQ(phase.load(), 2);

    tWorkerGate neverStarted;
    neverStarted.Stop();
    EXPECT_FALSE(neverStarted.WaitForStart());
}

}  // namespace
}  // namespace cx
