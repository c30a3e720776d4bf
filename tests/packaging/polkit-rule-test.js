// The service's polkit rule, run with a stand-in for polkitd's "polkit"
// object: it grants power-off and suspend (with their -multiple-sessions
// and -ignore-inhibit forms) to the calorix service's processes alone, and
// nothing to the same user name outside the service, to other users, or for
// reboot and hibernate. The stand-in's spawn answers /bin/cat of a process's
// cgroup file from the table of processes below, as polkitd would run it.
// Usage: node polkit-rule-test.js RULES_FILE
"use strict";
const fs = require("fs");
const vm = require("vm");

const rulesFile = process.argv[2];
const processes = {
    100: "0::/system.slice/calorix.service\n",  // the service (unified hierarchy)
    101: "1:name=systemd:/system.slice/calorix.service\n0::/\n",  // legacy hierarchy
    200: "0::/user.slice/user-990.slice/session-4.scope\n",  // the account's SSH login
    201: "0::/system.slice/calorix.service.d\n",  // a look-alike name
    202: "0::/system.slice/calorix.service/child\n",  // a sub-group the service made
    203: "0::/system.slice/other.service\n0::/system.slice/calorix.service-x\n",
};
const rules = [];
const spawned = [];
const polkit = {
    Result: {NO: "no", YES: "yes", AUTH_SELF: "auth_self", AUTH_ADMIN: "auth_admin",
             NOT_HANDLED: null},
    addRule(rule) { rules.push(rule); },
    addAdminRule() {},
    log() {},
    spawn(argv) {
        spawned.push(argv.join(" "));
        const match = /^\/proc\/([0-9]+)\/cgroup$/.exec(argv[1]);
        if (argv.length !== 2 || argv[0] !== "/bin/cat" || !match) throw new Error("unexpected spawn");
        if (!(match[1] in processes)) throw new Error("No such file or directory");
        return processes[match[1]];
    },
};
vm.runInNewContext(fs.readFileSync(rulesFile, "utf8"), {polkit}, {filename: rulesFile});

function decide(actionId, user, pid) {
    const action = {id: actionId, lookup() { return undefined; }};
    const subject = {pid, user, groups: [user], seat: "", session: "", local: false, active: false,
                     isInGroup() { return false; }, isInNetGroup() { return false; }};
    for (const rule of rules) {
        const result = rule(action, subject);
        if (result !== null && result !== undefined) return result;
    }
    return "not handled";
}

const login1 = "org.freedesktop.login1.";
const granted = ["power-off", "power-off-multiple-sessions", "power-off-ignore-inhibit", "suspend",
                 "suspend-multiple-sessions", "suspend-ignore-inhibit"];
const refused = ["reboot", "reboot-multiple-sessions", "reboot-ignore-inhibit", "hibernate",
                 "hibernate-multiple-sessions", "hibernate-ignore-inhibit", "halt",
                 "set-wall-message", "power-off-extra"];
const cases = [];
for (const action of granted) {
    cases.push([action, "calorix", 100, "yes"], [action, "calorix", 101, "yes"]);
    for (const pid of [200, 201, 202, 203, 999]) cases.push([action, "calorix", pid, "not handled"]);
    cases.push([action, "root", 100, "not handled"], [action, "calorixx", 100, "not handled"]);
}
for (const action of refused) cases.push([action, "calorix", 100, "not handled"]);
cases.push(["org.freedesktop.udisks2.filesystem-mount", "calorix", 100, "not handled"]);

let failures = 0;
for (const [action, user, pid, expected] of cases) {
    const got = decide(login1 + action, user, pid).toString();
    if (got !== expected) {
        console.log(`FAIL: ${action} for ${user} (process ${pid}): ${got}, expected ${expected}`);
        failures++;
    }
}
// The group is read only for a granted action asked by the service's user.
if (spawned.length !== granted.length * 7) {
    console.log(`FAIL: spawned ${spawned.length} helpers: ${spawned.join("; ")}`);
    failures++;
}
if (rules.length !== 1) { console.log(`FAIL: ${rules.length} rules added`); failures++; }
if (failures) { console.log(`${failures} failure(s)`); process.exit(1); }
console.log(`the rule decides ${cases.length} cases as it should`);
