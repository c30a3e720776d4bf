/*
 * Drives one emergency rule through scripted steps and checks the events it returns. A step either
 * feeds the active alarms with the on switch and the delay, or it ticks, aborts, stops or resumes
 * the rule. The builders at the top make alarms with fixed values and limits, so the expected
 * strings stay short and readable. The second test checks the reason text of a start, the seconds
 * left after it, and the slot name used when an alarm has no name.
 */
#include "monitor/core/EmergencyRule.h"

#include <gtest/gtest.h>

namespace cx {
namespace {

// The name comes only from the slot: "T1" gets "CPU" and every other slot gets "GPU". A critical
// alarm carries a limit of 90 and any other level a limit of 80. The default value of 96 lies
// above both limits.
tAlarm Temp(const char* slot, tAlarmLevel level, double value = 96) {
    return tAlarm{slot,  std::string(slot) == "T1" ? "CPU" : "GPU",   "°C", level,
                  value, level == tAlarmLevel::Critical ? 90.0 : 80.0};
}
tAlarm Crit(const char* slot = "T1") {
    return Temp(slot, tAlarmLevel::Critical);
}
tAlarm Warn(const char* slot = "T1") {
    // A warning at 85 lies between the limit of 80 it carries and the critical limit of 90.
    return Temp(slot, tAlarmLevel::Warning, 85);
}
tAlarm Lost(const char* slot = "T1") {
    return Temp(slot, tAlarmLevel::Lost);
}
// A fan marked critical that stalled, and one that is not marked.
tAlarm FanStall(bool critical) {
    // Both fans read 0 rpm against a 600 rpm limit, so only the level tells the marked fan from
    // the unmarked one.
    return tAlarm{"F1", "CPU fan", "rpm", critical ? tAlarmLevel::Critical : tAlarmLevel::Warning,
                  0,    600};
}
// A sensor outside the slots past its chip's critical limit; `mayPowerOff`
// as [PowerOff] ChipCritical says.
constexpr const char* kChipSensor = "platform_nct6775.656/temp3";
tAlarm ChipCrit(bool mayPowerOff) {
    // The slot is not "T1", so Temp names this alarm "GPU". It keeps Temp's value of 96 and limit
    // of 90.
    tAlarm alarm = Temp(kChipSensor, tAlarmLevel::Critical);
    alarm.mayPowerOff = mayPowerOff;
    return alarm;
}

// One step of a script: a pass with the alarms in force, or a tick, the
// user's abort or the monitor's close.
struct tStep {
    // A default step is a Pass. Resume is the only op whose call gives back no event.
    enum tOp { Pass, Tick, Abort, Stop, Resume } op = Pass;
    std::vector<tAlarm> active;
    // Passed to Feed as its second argument. The other ops never read it.
    bool on = true;  // EmergencyActive
};
// Builds a Pass step. A script can then turn the emergency off by passing false here.
tStep Pass(std::vector<tAlarm> active, bool on = true) {
    return {tStep::Pass, std::move(active), on};
}
// The fixed steps carry no alarms, because only a Pass hands its alarms to the rule.
const tStep kTick{tStep::Tick, {}, true};
const tStep kAbort{tStep::Abort, {}, true};
const tStep kStop{tStep::Stop, {}, true};
const tStep kResume{tStep::Resume, {}, true};

// Reduces an event to its kind and the fields the scripts check. For example, a start on T1 with a
// delay of 3 gives "start T1 3". "?" is returned only for a kind that none of the cases handle.
std::string Describe(const tEmergencyEvent& e) {
    switch (e.kind) {
        case tEmergencyKind::Started:
            return "start " + e.slot + " " + std::to_string(e.secondsLeft);
        case tEmergencyKind::Counting:
            return "count " + std::to_string(e.secondsLeft);
        case tEmergencyKind::ReasonChanged:
            return "reason " + e.slot;
        case tEmergencyKind::Aborted:
            return "abort";
        case tEmergencyKind::Ended:
            return "end " + std::string(EmergencyEndName(e.end));
        case tEmergencyKind::Expired:
            return "expired";
    }
    return "?";
}

// The events of a script as "step:event", steps counted from 1.
std::string RunScript(const std::vector<tStep>& steps, int delay) {
    // A fresh rule for each script, so no abort, hold or countdown carries over from one case to
    // the next.
    tEmergencyRule rule;
    std::string out;
    for (size_t i = 0; i < steps.size(); ++i) {
        const tStep& s = steps[i];
        std::optional<tEmergencyEvent> event;
        switch (s.op) {
            case tStep::Pass:
                event = rule.Feed(s.active, s.on, delay);
                break;
            case tStep::Tick:
                event = rule.Tick();
                break;
            case tStep::Abort:
                event = rule.Abort();
                break;
            case tStep::Stop:
                event = rule.Stop();
                break;
            case tStep::Resume:
                // Resumed returns nothing, so `event` stays empty and this step never shows in the
                // output.
                rule.Resumed();
                break;
        }
        // Silent steps leave no mark, so gaps in the step numbers of an expected string are steps
        // that changed nothing.
        if (!event) continue;
        if (!out.empty()) out += ", ";
        // `i + 1` makes the numbers start from 1, to match the expected strings.
        out += std::to_string(i + 1) + ":" + Describe(*event);
    }
    return out;
}

// Traced example, "the ticks count down": step 1 starts with 3 seconds. The next two ticks give
// "count 2" and "count 1", the third gives "expired", and the fourth gives nothing. The
// still-critical pass at step 6 starts nothing, because after running out the rule holds until the
// alarm clears (step 7) and rises again (step 8).
TEST(EmergencyRule, StartsEndsAbortsAndRearmsAsTheAlarmsGo) {
    struct tCase {
        const char* name;
        std::vector<tStep> steps;
        const char* events;
    } cases[] = {
        {"a critical rise starts it", {Pass({}), Pass({Crit()}), Pass({Crit()})}, "2:start T1 3"},
        {"off: none, until turned on while the alarm holds",
         {Pass({Crit()}, false), Pass({Crit()}, false), Pass({Crit()})},
         "3:start T1 3"},
        {"a warning never starts it", {Pass({Warn()}), Pass({Warn(), Warn("T2")})}, ""},
        {"a stalled fan marked critical starts it, an unmarked one not",
         {Pass({FanStall(false)}), Pass({}), Pass({FanStall(true)})},
         "3:start F1 3"},
        {"falling under the critical limit ends it: cleared",
         {Pass({Crit()}), Pass({}), Pass({Crit()})},
         "1:start T1 3, 2:end cooled, 3:start T1 3"},
        {"falling under the critical limit ends it: stepped down to a warning",
         {Pass({Crit()}), Pass({Warn()})},
         "1:start T1 3, 2:end cooled"},
        {"an abort holds it down until the alarm clears and rises again",
         {Pass({Crit()}), kAbort, Pass({Crit()}), Pass({Crit()}), Pass({}), Pass({Crit()})},
         "1:start T1 3, 2:abort, 6:start T1 3"},
        {"a step down to a warning and back up counts as a new rise",
         {Pass({Crit()}), kAbort, Pass({Crit()}), Pass({Warn()}), Pass({Crit()})},
         "1:start T1 3, 2:abort, 5:start T1 3"},
        {"an abort holds every slot critical at the time, another slot may start it",
         {Pass({Crit(), Crit("T2")}), kAbort, Pass({Crit(), Crit("T2")}),
          Pass({Crit(), Crit("T2"), Crit("T3")})},
         "1:start T1 3, 2:abort, 4:start T3 3"},
        {"turned off while counting ends it; on again while it holds starts it",
         {Pass({Crit()}), Pass({Crit()}, false), Pass({Crit()})},
         "1:start T1 3, 2:end turned off, 3:start T1 3"},
        {"the ticks count down to the power action, then it is held",
         {Pass({Crit()}), kTick, kTick, kTick, kTick, Pass({Crit()}), Pass({}), Pass({Crit()})},
         "1:start T1 3, 2:count 2, 3:count 1, 4:expired, 8:start T1 3"},
        {"waking from the standby a run-out brought, a machine still hot counts again",
         {Pass({Crit()}), kTick, kTick, kTick, Pass({Crit()}), kResume, Pass({Crit()})},
         "1:start T1 3, 2:count 2, 3:count 1, 4:expired, 7:start T1 3"},
        {"a resume keeps the user's abort",
         {Pass({Crit()}), kAbort, kResume, Pass({Crit()}), Pass({}), Pass({Crit()})},
         "1:start T1 3, 2:abort, 6:start T1 3"},
        {"another critical slot carries on when the reason's clears",
         {Pass({Crit(), Crit("T2")}), Pass({Crit("T2")}), kTick, Pass({})},
         "1:start T1 3, 2:reason T2, 3:count 2, 4:end cooled"},
        {"a lost reading goes on counting; back with a value below the limit ends it",
         {Pass({Crit()}), Pass({Lost()}), kTick, Pass({Lost()}), Pass({})},
         "1:start T1 3, 3:count 2, 5:end cooled"},
        {"a chip's sensor outside the slots starts it only where its limits may act",
         {Pass({ChipCrit(false)}), Pass({ChipCrit(false)}), Pass({ChipCrit(true)})},
         "3:start platform_nct6775.656/temp3 3"},
        {"letting the chips' limits act no more ends its countdown",
         {Pass({ChipCrit(true)}), Pass({ChipCrit(false)}), kTick, kTick, kTick},
         "1:start platform_nct6775.656/temp3 3, 2:end chip limits turned off"},
        {"a chip's sensor that is lost never starts one; one it fed runs out",
         {Pass({Lost(kChipSensor)}), Pass({}), Pass({ChipCrit(true)}), Pass({Lost(kChipSensor)}),
          kTick, kTick, kTick},
         "3:start platform_nct6775.656/temp3 3, 5:count 2, 6:count 1, 7:expired"},
        {"the monitor's close ends it; nothing to abort or tick afterwards",
         {Pass({Crit()}), kStop, kAbort, kTick, kStop},
         "1:start T1 3, 2:end closing"},
    };
    // Every script runs with a delay of 3, which is why every start in the table shows 3.
    for (const tCase& c : cases) EXPECT_EQ(RunScript(c.steps, 3), c.events) << c.name;
}

TEST(EmergencyRule, TheReasonNamesTheSlotItsValueAndLimit) {
    tEmergencyRule rule;
    // A warning on T2 comes before the critical alarm on T1. The start and its reason must still
    // come from T1, the only alarm able to trigger it.
    const auto event = rule.Feed({Warn("T2"), Crit()}, true, 5);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->reason, "CPU 96 °C (limit 90 °C)");
    // Right after a start, the seconds left equal the delay passed to Feed, here 5.
    EXPECT_EQ(rule.SecondsLeft(), 5);
    // Whole values print without decimals: 0 and 600 show as "0" and "600".
    EXPECT_EQ(EmergencyReason(FanStall(true)), "CPU fan 0 rpm (limit 600 rpm)");
    tAlarm unnamed = Crit();
    // With its name cleared, the reason falls back to the slot, so it begins with "T1".
    unnamed.name.clear();
    EXPECT_EQ(EmergencyReason(unnamed), "T1 96 °C (limit 90 °C)");
}

}  // namespace
}  // namespace cx
