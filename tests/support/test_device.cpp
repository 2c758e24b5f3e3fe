/*
 * Sets up what device tests run against: a temporary device folder made current for this process
 * and its children, a private Xvfb server per TestDisplay, and helpers that start child processes,
 * wait for them and inspect them. Every display of the program shares one cookie. TheTestAuthority
 * makes it once and points XAUTHORITY at a file holding it before any server is forked, so servers
 * and clients agree. SharedDisplay lets a gtest environment fill its fields: the device is made
 * first and the display second before the first test, and both are deleted in reverse order after
 * the last. Settings reach child processes only through the environment variables set here:
 * ZESTARO_DEVICE, XAUTHORITY and DISPLAY.
 */
#include "test_device.h"

#include "device.h"
#include "display_authority.h"
#include "priority_right.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testing_support {

// mkdtemp replaces the trailing XXXXXX inside pattern's own buffer, so on success the folder name
// is unique. On failure a fixed fallback name under the temporary folder is used instead.
TestDevice::TestDevice() {
    std::string pattern = (fs::temp_directory_path() / "zestaro-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    folder_ = made ? fs::path(made) : fs::temp_directory_path() / "zestaro-test-fallback";
    device::Create(folder_);
    device::SetFolder(folder_);
    // The overwrite flag 1 replaces a value left by an earlier TestDevice, so programs spawned
    // from now on find this folder.
    setenv("ZESTARO_DEVICE", folder_.c_str(), 1);
}

TestDevice::~TestDevice() {
    // The error_code overload keeps a missing or partly removed folder from throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

// Splits the device path at backslashes and appends each non-empty part below root(), so doubled
// or leading backslashes add nothing. For example, "\\Program Files\\Tuner\\\\Settings.db" becomes
// root/"Program Files"/"Tuner"/"Settings.db".
fs::path TestDevice::Host(const std::string& devicePath) const {
    fs::path out = root();
    std::string part;
    // The extra trailing backslash flushes the last part inside the loop.
    for (char c : devicePath + "\\") {
        if (c == '\\') {
            if (!part.empty())
                out /= part;
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    return out;
}

namespace {

// One cookie for every display this test program starts, in an authority
// file of the program's own that XAUTHORITY names for it and its children.
// Removed when the program ends.
struct TestAuthority {
    // Empty when the folder, the cookie or the file could not be made; TestDisplay then starts no
    // server.
    fs::path file;
    std::string cookie;
    pid_t owner = getpid(); // a forked child that exits leaves it alone
};

void RemoveTestAuthority();

// One FamilyWild entry: the test program's cookie for every display it
// starts, in its own folder. The device tool never writes one of these.
bool WriteWildcardAuthority(const fs::path& file, const std::string& cookie) {
    // Builds the whole entry in memory and then writes it in binary mode: two fixed bytes, then
    // four length-prefixed fields, which are two empty ones, the protocol name and the cookie.
    std::string entry;
    // Each field is a two-byte length, high byte first, followed by its bytes: a 16-byte text
    // becomes 0x00 0x10 and then the text, and an empty text becomes just 0x00 0x00.
    auto counted = [&](const std::string& text) {
        entry.push_back(static_cast<char>(text.size() >> 8));
        entry.push_back(static_cast<char>(text.size() & 0xFF));
        entry += text;
    };
    entry += "\xff\xff";
    counted("");
    counted("");
    counted(device::kCookieProtocol);
    counted(cookie);
    std::ofstream out(file, std::ios::binary);
    out << entry;
    // Closing flushes, so good() afterwards also reflects a failed open or write, and the caller
    // then leaves XAUTHORITY unset.
    out.close();
    return out.good();
}

const TestAuthority& TheTestAuthority() {
    // Never destroyed: the removal at exit still reads it.
    static const TestAuthority* authority = [] {
        auto* made = new TestAuthority;
        std::string pattern = (fs::temp_directory_path() / "zestaro-xauth-XXXXXX").string();
        // On either failure the object is returned with an empty file and no exit handler is
        // registered, so nothing is removed later.
        if (mkdtemp(pattern.data()) == nullptr || !device::NewDisplayCookie(&made->cookie))
            return made;
        fs::path file = fs::path(pattern) / "xauthority";
        if (WriteWildcardAuthority(file, made->cookie)) {
            made->file = file;
            // Set only once the file exists, so every server and program forked after this
            // inherits the path.
            setenv("XAUTHORITY", file.c_str(), 1);
        }
        std::atexit(RemoveTestAuthority);
        return made;
    }();
    return *authority;
}

void RemoveTestAuthority() {
    const TestAuthority& authority = TheTestAuthority();
    std::error_code ec;
    // A forked child that calls exit() would run this handler too. The pid check stops it from
    // deleting the parent's file. Removing parent_path deletes the whole mkdtemp folder along with
    // the file.
    if (getpid() == authority.owner && !authority.file.empty())
        fs::remove_all(authority.file.parent_path(), ec);
}

} // namespace

// Each early return leaves name_ empty, so ok() is false. That happens when there is no authority
// file, no pipe, no fork, or no display number within 20 seconds.
TestDisplay::TestDisplay(int width, int height, const TestDevice* device,
                         const fs::path& serverAuthority) {
    const TestAuthority& authority = TheTestAuthority();
    if (authority.file.empty())
        return;
    // A given serverAuthority changes only the server's -auth file; clients keep presenting the
    // program's cookie through XAUTHORITY.
    const fs::path& auth = serverAuthority.empty() ? authority.file : serverAuthority;
    int fds[2];
    if (pipe(fds) != 0)
        return;
    // Screen 0 is given as width x height x depth, e.g. 240 and 320 give "240x320x24".
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    server_ = fork();
    if (server_ == 0) {
        // The server must not outlive the test program, even when it crashes.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The write end stays open across exec, and -displayfd receives its number so the server
        // can report there.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "+extension", "XTEST", "+extension", "RANDR", "-noreset",
               "-auth", auth.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips atexit handlers and the stdio buffers that
        // fork copied.
        _exit(127);
    }
    // Closing the write end here lets read see end of file once the child exits without writing,
    // instead of waiting on a writer that is this process.
    close(fds[1]);
    if (server_ < 0) {
        close(fds[0]);
        return;
    }
    // The server writes its display number when it is ready for clients.
    std::string number;
    // Polls in 100 ms slices until the deadline and reads one byte at a time, so a server writing
    // "12\n" yields "12". A poll timeout or interruption just loops.
    pollfd pfd{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        // n <= 0 means the pipe was closed or the read failed; that ends the wait with whatever
        // digits arrived.
        if (n <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    close(fds[0]);
    if (number.empty()) {
        // Killed and reaped so no zombie remains; server_ = -1 keeps the destructor away from the
        // pid.
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
        server_ = -1;
        return;
    }
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    // A device's display carries its cookie beside it, as the device tool's does.
    if (device != nullptr) {
        // Written only for a given device, so that its programs find the display and a cookie for
        // it; the number is passed without the colon.
        std::ofstream(device->folder() / "display") << name_ << "\n";
        device::WriteAuthorityFile(device->folder() / "xauthority", authority.cookie, number);
    }
}

TestDisplay::~TestDisplay() {
    // Xvfb can take seconds to shut down politely on a busy machine, and a
    // test display holds nothing worth saving.
    if (server_ > 0) {
        // server_ > 0 skips a display that never started; waitpid reaps the server.
        kill(server_, SIGKILL);
        waitpid(server_, nullptr, 0);
    }
}

// gtest calls SetUp before the first test and TearDown after the last. The environment only writes
// into its owner's fields, which friendship opens to it.
class SharedDisplayEnvironment : public ::testing::Environment {
  public:
    explicit SharedDisplayEnvironment(SharedDisplay* owner) : owner_(owner) {}
    void SetUp() override {
        // The device is made before the display so the display can write its "display" and
        // "xauthority" files into it.
        if (owner_->withDevice_)
            owner_->device_ = new TestDevice;
        owner_->display_ = new TestDisplay(owner_->width_, owner_->height_, owner_->device_);
    }
    void TearDown() override {
        delete owner_->display_; // stops the server
        owner_->display_ = nullptr;
        // Deleted after the display, so the server is gone before the folder is removed.
        delete owner_->device_;
        owner_->device_ = nullptr;
    }

  private:
    SharedDisplay* owner_;
};

// The environment is registered from the constructor, so the object must exist before
// RUN_ALL_TESTS and outlive it, as a namespace-scope object does. gtest owns and deletes the
// environment, which keeps only `this`.
SharedDisplay::SharedDisplay(int width, int height, bool withDevice)
    : width_(width), height_(height), withDevice_(withDevice) {
    ::testing::AddGlobalTestEnvironment(new SharedDisplayEnvironment(this));
}

bool MayRaisePriority() {
    int before = getpriority(PRIO_PROCESS, 0);
    // Tries nice -15 and then restores the previous value. A failed attempt changes nothing, and
    // moving back to a higher nice value needs no privilege.
    bool ok = setpriority(PRIO_PROCESS, 0, -15) == 0;
    setpriority(PRIO_PROCESS, 0, before);
    return ok;
}

bool InstalledMonitorUsable() {
    // False for root whatever the file carries. Otherwise the monitor must be executable by this
    // user and CarriesNiceRight must accept it.
    return getuid() != 0 && access(device::kPriorityMonitor, X_OK) == 0 &&
           device::CarriesNiceRight(device::kPriorityMonitor);
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
    // argv holds pointers into the caller's strings, which stay valid in the child because fork
    // copies memory. execv searches no PATH, so `program` must be a path. A failed exec shows only
    // later, as exit status 127 from WaitExit; a return of -1 means fork failed.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int WaitExit(pid_t pid, int timeoutMs) {
    int status = 0;
    // Checks every 10 ms without blocking, so 5000 ms allows up to 501 checks. A child killed by a
    // signal yields 128 plus the signal, e.g. 137 for SIGKILL.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // waitpid fails for a pid that is not a child or was already reaped; that returns -1
        // without killing.
        if (r < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Timed out: the child is killed and reaped, and the caller gets -1.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

fs::path BuildPath(const std::string& relative) {
    return fs::path(ZESTARO_BUILD_DIR) / relative;
}

std::vector<int> ThreadNices(pid_t pid) {
    std::vector<int> nices;
    std::error_code ec;
    // Once the process is gone, opening the folder fails into ec and the result is empty.
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A thread's name in parentheses may itself hold spaces or ')', so fields are counted from
        // two characters past the last ')'.
        size_t close = stat.rfind(')');
        // A stat that came back empty or cut short, e.g. because the thread ended meanwhile, is
        // skipped.
        if (close == std::string::npos || close + 2 > stat.size())
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        // After the name: state is field 3, nice is field 19.
        for (int n = 3; n <= 19 && fields >> field; n++)
            if (n == 19)
                nices.push_back(std::atoi(field.c_str()));
    }
    return nices;
}

bool AllThreadsAt(pid_t pid, int nice) {
    std::vector<int> nices = ThreadNices(pid);
    // An empty list gives false, so an ended process never counts as being at any value.
    return !nices.empty() &&
           std::all_of(nices.begin(), nices.end(), [&](int n) { return n == nice; });
}

} // namespace testing_support
