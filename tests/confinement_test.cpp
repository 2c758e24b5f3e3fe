// SetThreadPriority in the hands of a person granted CAP_SYS_NICE, as
// ZestaroMonitor holds it when a person runs it: real processes take the
// credentials each case names, and a process that is the person with only
// that right changes them. Setting up other users' credentials needs root.
#include "kernel_testing.h"
#include "tasks.h"
#include "whole_io.h"
#include "windows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kPerson = 65534;
constexpr gid_t kPersonGroup = 65534;
constexpr int kRaisedLevel = 2; // nice -5
constexpr int kRaisedNice = -5;

uint32_t Cap(int capability) {
    return 1u << capability; // the capabilities used here are in the first word
}

bool SetCapabilities(uint32_t permitted, uint32_t effective, uint32_t inheritable) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0].permitted = permitted;
    data[0].effective = effective;
    data[0].inheritable = inheritable;
    return syscall(SYS_capset, &header, data) == 0;
}

struct Credentials {
    uid_t real, effective, saved, fs;
    uint32_t permitted = 0, effectiveCaps = 0, inheritable = 0;
};

// Run by root in a child: takes on `c`. The rights kept over setresuid let
// the file-system uid be set on its own; then only c's capabilities stay.
bool TakeCredentials(const Credentials& c) {
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(kPersonGroup, kPersonGroup, kPersonGroup) != 0 ||
        setresuid(c.real, c.effective, c.saved) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (auto& word : data)
        word.effective = word.permitted;
    if (syscall(SYS_capset, &header, data) != 0)
        return false;
    setfsuid(c.fs);
    if (setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(c.fs))
        return false;
    return SetCapabilities(c.permitted, c.effectiveCaps, c.inheritable);
}

// The person with CAP_SYS_NICE alone, as the monitor keeps it.
bool BecomePersonWithTheRight() {
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(kPersonGroup, kPersonGroup, kPersonGroup) != 0 ||
        setresuid(kPerson, kPerson, kPerson) != 0)
        return false;
    return SetCapabilities(Cap(CAP_SYS_NICE), Cap(CAP_SYS_NICE), 0);
}

HANDLE ThreadHandle(pid_t tid) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(tid));
}

struct Outcome {
    BOOL done = FALSE;
    DWORD error = 0;
};

Outcome Raise(pid_t tid) {
    Outcome outcome;
    outcome.done = SetThreadPriority(ThreadHandle(tid), kRaisedLevel);
    outcome.error = outcome.done ? 0 : GetLastError();
    return outcome;
}

// Exactly `size` bytes, or false.
bool ReadAll(int fd, void* data, size_t size) {
    size_t done = 0;
    return device::ReadFull(fd, data, size, &done) && done == size;
}

// A child at `nice` that has taken on `c` (stays root without), waiting to
// be killed; -1 when it could not. Returns once its credentials are set.
pid_t StartTarget(const Credentials* c, int nice) {
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        bool set = setpriority(PRIO_PROCESS, 0, nice) == 0 && (c == nullptr || TakeCredentials(*c));
        char ok = set ? '1' : '0';
        device::WriteFull(ready[1], &ok, 1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char ok = '0';
    bool told = child > 0 && ReadAll(ready[0], &ok, 1);
    close(ready[0]);
    if (told && ok == '1')
        return child;
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return -1;
}

// The targets live as long as the test.
struct Targets {
    std::vector<pid_t> pids;
    ~Targets() {
        for (pid_t pid : pids)
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
    }
};

struct Case {
    const char* name;
    Credentials credentials;
    bool changed;
};

constexpr uid_t P = kPerson;
const Case kCases[] = {
    {"all four uids the person's", {P, P, P, P}, true},
    {"real uid root", {0, P, P, P}, false},
    {"effective uid root", {P, 0, P, P}, false},
    {"saved uid root", {P, P, 0, P}, false},
    {"file-system uid root", {P, P, P, 0}, false},
    {"a setuid-root program the person started", {P, 0, 0, 0}, false},
    {"a capability permitted and effective", {P, P, P, P, Cap(CAP_KILL), Cap(CAP_KILL)}, false},
    {"a capability permitted only", {P, P, P, P, Cap(CAP_KILL), 0}, false},
    {"a capability inheritable only", {P, P, P, P, 0, 0, Cap(CAP_KILL)}, false},
};

class Confinement : public ::testing::Test {
  protected:
    void SetUp() override {
        if (getuid() != 0)
            GTEST_SKIP() << "needs root to give processes other users' credentials";
        for (const Case& c : kCases) {
            pid_t pid = StartTarget(&c.credentials, 0);
            ASSERT_GT(pid, 0) << c.name;
            targets_.pids.push_back(pid);
        }
    }

    Targets targets_;
};

// The person's right reaches a thread only while it acts as the person
// alone: a setuid program or a kept capability is out of reach.
TEST_F(Confinement, ThePersonsRightReachesOnlyThreadsActingAsThePersonAlone) {
    const std::vector<pid_t>& pids = targets_.pids;
    int results[2];
    ASSERT_EQ(pipe(results), 0);
    pid_t monitor = fork();
    if (monitor == 0) {
        close(results[0]);
        if (!BecomePersonWithTheRight())
            _exit(10);
        for (pid_t tid : pids) {
            Outcome outcome = Raise(tid);
            device::WriteFull(results[1], &outcome, sizeof outcome);
        }
        _exit(0);
    }
    close(results[1]);
    std::vector<Outcome> outcomes(pids.size());
    bool read = ReadAll(results[0], outcomes.data(), outcomes.size() * sizeof(Outcome));
    close(results[0]);
    int status = 0;
    ASSERT_EQ(waitpid(monitor, &status, 0), monitor);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(read);

    for (size_t i = 0; i < pids.size(); i++) {
        const Case& c = kCases[i];
        errno = 0;
        int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pids[i]));
        ASSERT_EQ(errno, 0) << c.name;
        if (c.changed) {
            EXPECT_TRUE(outcomes[i].done) << c.name << ": error " << outcomes[i].error;
            EXPECT_EQ(nice, kRaisedNice) << c.name;
        } else {
            EXPECT_FALSE(outcomes[i].done) << c.name;
            EXPECT_EQ(outcomes[i].error, DWORD(ERROR_ACCESS_DENIED)) << c.name;
            EXPECT_EQ(nice, 0) << c.name;
        }
    }
}

// Root's monitor holds every right already: it changes each of them.
TEST_F(Confinement, RootChangesAnyOfThem) {
    for (size_t i = 0; i < targets_.pids.size(); i++) {
        Outcome outcome = Raise(targets_.pids[i]);
        EXPECT_TRUE(outcome.done) << kCases[i].name << ": error " << outcome.error;
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(targets_.pids[i])), kRaisedNice)
            << kCases[i].name;
    }
}

// --- A thread that ends between the check and the change ---

// What the namespace's first process saw; `failedStep` 0 when all was set up.
struct Report {
    int failedStep = 0;
    pid_t checked = 0;
    pid_t successor = 0; // took the checked thread's id; 0 when none did
    Outcome outcome;
    int successorNice = 0;
};

constexpr int kCheckedNice = 5;
constexpr int kSuccessorNice = 10;

int hookAsk = -1, hookAnswer = -1; // the monitor's pipe ends, for the pause

// In the monitor, between the check and the change: asks root to end the
// checked thread (and give its id away) and waits until that is done.
void PauseForRoot(DWORD threadId) {
    char done = 0;
    if (device::WriteFull(hookAsk, &threadId, sizeof threadId))
        ReadAll(hookAnswer, &done, 1);
}

struct Ending {
    const char* name;
    bool reuse;     // a root process takes the ended thread's id
    bool byProcess; // SetProcessPriority on its process, as the monitor asks
    BOOL done;
    DWORD error;
};

// The first process of a new pid namespace with its own /proc, where ids
// are handed out in order and ns_last_pid picks the next one: the person's
// target is checked, then killed and reaped inside the pause, and with
// `reuse` a root process is made to take exactly its id before the change.
Report EndTheCheckedThreadInThePause(const Ending& e) {
    Report report;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        report.failedStep = 1;
        return report;
    }
    const Credentials person{kPerson, kPerson, kPerson, kPerson};
    report.checked = StartTarget(&person, kCheckedNice);
    int ask[2], answer[2], results[2];
    if (report.checked <= 0 || pipe(ask) != 0 || pipe(answer) != 0 || pipe(results) != 0) {
        report.failedStep = 2;
        return report;
    }
    pid_t monitor = fork();
    if (monitor == 0) {
        close(ask[0]);
        close(answer[1]);
        close(results[0]);
        if (!BecomePersonWithTheRight())
            _exit(10);
        hookAsk = ask[1];
        hookAnswer = answer[0];
        platform::testing::BeforePriorityChange = PauseForRoot;
        Outcome outcome;
        if (e.byProcess) {
            outcome.done = SetProcessPriority(DWORD(report.checked), kRaisedLevel);
            outcome.error = outcome.done ? 0 : GetLastError();
        } else {
            outcome = Raise(report.checked);
        }
        device::WriteFull(results[1], &outcome, sizeof outcome);
        _exit(0);
    }
    close(ask[1]);
    close(answer[0]);
    close(results[1]);
    DWORD asked = 0;
    if (!ReadAll(ask[0], &asked, sizeof asked) || asked != DWORD(report.checked)) {
        report.failedStep = 3; // the monitor never reached the pause
        return report;
    }
    kill(report.checked, SIGKILL);
    waitpid(report.checked, nullptr, 0);
    Targets successor;
    if (e.reuse) {
        int lastPid = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
        std::string before = std::to_string(report.checked - 1);
        bool set = lastPid >= 0 && device::WriteFull(lastPid, before.data(), before.size());
        if (lastPid >= 0)
            close(lastPid);
        report.successor = set ? StartTarget(nullptr, kSuccessorNice) : -1;
        successor.pids.push_back(report.successor);
        if (report.successor != report.checked) {
            report.failedStep = 4;
            return report;
        }
    }
    char go = 1;
    device::WriteFull(answer[1], &go, 1);
    int status = 0;
    if (!ReadAll(results[0], &report.outcome, sizeof report.outcome) ||
        waitpid(monitor, &status, 0) != monitor || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report.failedStep = 5;
        return report;
    }
    if (e.reuse)
        report.successorNice = getpriority(PRIO_PROCESS, static_cast<id_t>(report.successor));
    return report;
}

// Runs the above in a new pid and mount namespace; its report comes back
// through a pipe.
Report InNewNamespaces(const Ending& e) {
    Report report;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        report.failedStep = -1;
        return report;
    }
    pid_t outer = fork();
    if (outer == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
            _exit(20);
        pid_t first = fork();
        if (first == 0) {
            Report inner = EndTheCheckedThreadInThePause(e);
            device::WriteFull(pipeEnds[1], &inner, sizeof inner);
            _exit(0);
        }
        int status = 0;
        _exit(first > 0 && waitpid(first, &status, 0) == first && WIFEXITED(status)
                  ? WEXITSTATUS(status)
                  : 21);
    }
    close(pipeEnds[1]);
    int status = 0;
    bool ended = outer > 0 && waitpid(outer, &status, 0) == outer && WIFEXITED(status) &&
                 WEXITSTATUS(status) == 0;
    if (!ended || !ReadAll(pipeEnds[0], &report, sizeof report))
        report.failedStep = -2;
    close(pipeEnds[0]);
    return report;
}

// Ended with its id taken over, the change is told apart from a refusal and
// from a thread simply gone, up to the monitor's call; ended with its id
// left free, it is a thread gone, which a process's change passes over.
TEST(ThreadEndedDuringTheChange, IsNeverToldAsDoneAndNothingIsWrittenAgain) {
    if (getuid() != 0)
        GTEST_SKIP() << "needs root for namespaces and other users' credentials";
    const Ending endings[] = {
        {"id taken over", true, false, FALSE, ERROR_OPERATION_ABORTED},
        {"id taken over, whole process", true, true, FALSE, ERROR_OPERATION_ABORTED},
        {"id left free", false, false, FALSE, ERROR_INVALID_HANDLE},
        {"id left free, whole process", false, true, TRUE, 0},
    };
    for (const Ending& e : endings) {
        Report report = InNewNamespaces(e);
        ASSERT_EQ(report.failedStep, 0) << e.name;
        EXPECT_EQ(report.outcome.done, e.done) << e.name;
        EXPECT_EQ(report.outcome.error, e.error) << e.name;
        if (!e.reuse)
            continue;
        ASSERT_EQ(report.successor, report.checked) << e.name;
        // The change went by id, to whichever thread held it then; after
        // it, nothing: above all not the ended thread's value as an "undo".
        EXPECT_NE(report.successorNice, kCheckedNice) << e.name;
        EXPECT_TRUE(report.successorNice == kSuccessorNice || report.successorNice == kRaisedNice)
            << e.name << ": nice " << report.successorNice;
    }
}

} // namespace
