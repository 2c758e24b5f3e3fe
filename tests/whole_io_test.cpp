// The whole-buffer reads and writes through a real pipe: counts the kernel
// cuts short, a signal that interrupts a waiting read, the end of the file
// and the failures a caller must see.
#include "whole_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

class Pipe : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe2(ends_, O_CLOEXEC), 0);
        // The smallest pipe the kernel gives: every read and write of more
        // than a page is cut short.
        ASSERT_GT(fcntl(ends_[1], F_SETPIPE_SZ, 4096), 0);
    }
    void TearDown() override {
        CloseReader();
        CloseWriter();
    }
    void CloseReader() { Close(&ends_[0]); }
    void CloseWriter() { Close(&ends_[1]); }
    int reader() const { return ends_[0]; }
    int writer() const { return ends_[1]; }

  private:
    static void Close(int* fd) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    int ends_[2] = {-1, -1};
};

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST_F(Pipe, LargeBufferCrossesInShortPieces) {
    const std::string sent = Pattern(1 << 20);
    std::thread write([&] {
        EXPECT_TRUE(device::WriteFull(writer(), sent));
        CloseWriter();
    });
    std::string received;
    EXPECT_TRUE(device::ReadToEnd(reader(), &received));
    write.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
}

TEST_F(Pipe, ReadFullStopsAtTheEndWithWhatCame) {
    ASSERT_TRUE(device::WriteFull(writer(), std::string("abc")));
    CloseWriter();
    char buffer[16] = {};
    size_t done = 99;
    EXPECT_TRUE(device::ReadFull(reader(), buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(std::string(buffer, done), "abc");
    EXPECT_TRUE(device::ReadFull(reader(), buffer, sizeof buffer, &done));
    EXPECT_EQ(done, 0u);
}

// SIGPIPE ignored while the object lives: a write to a pipe whose reader
// has gone then fails with EPIPE.
class NoPipeSignal {
  public:
    NoPipeSignal() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &before_);
    }
    ~NoPipeSignal() { sigaction(SIGPIPE, &before_, nullptr); }

  private:
    struct sigaction before_ {};
};

TEST(WholeIo, ReadToEndRefusesMoreThanItsLimit) {
    NoPipeSignal noSignal;
    struct Case {
        size_t sent, limit;
        bool read;
    };
    for (Case c : {Case{0, 0, true}, Case{100, 100, true}, Case{101, 100, false},
                   Case{40000, 39999, false}, Case{40000, 40000, true}}) {
        SCOPED_TRACE(std::to_string(c.sent) + " bytes, limit " + std::to_string(c.limit));
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const std::string sent = Pattern(c.sent);
        std::thread write([&] {
            device::WriteFull(ends[1], sent); // fails once the reader gave up
            close(ends[1]);
        });
        std::string received = "left over";
        errno = 0;
        bool read = device::ReadToEnd(ends[0], &received, c.limit);
        close(ends[0]);
        write.join();
        EXPECT_EQ(read, c.read);
        if (c.read)
            EXPECT_TRUE(received == sent);
        else
            EXPECT_EQ(errno, EFBIG);
    }
}

std::atomic<int> interruptions{0};
void CountInterruption(int) {
    interruptions.fetch_add(1);
}

// Whether the thread waits inside read(2) (the system call number first in
// its syscall file).
bool WaitsInRead(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return in >> number && number == 0;
}

TEST_F(Pipe, ReadGoesOnAfterASignalInterruptsIt) {
    // No SA_RESTART: the waiting read returns EINTR, as it does under a
    // handler installed by signal() in some libraries.
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    interruptions = 0;

    std::atomic<pid_t> readerTid{0};
    std::string received;
    bool read = false;
    std::thread reading([&] {
        readerTid = gettid();
        char buffer[6];
        size_t done = 0;
        read = device::ReadFull(reader(), buffer, sizeof buffer, &done);
        received.assign(buffer, done);
    });
    while (readerTid == 0 || !WaitsInRead(readerTid))
        std::this_thread::yield();
    pthread_kill(reading.native_handle(), SIGUSR1);
    while (interruptions == 0)
        std::this_thread::yield();
    ASSERT_TRUE(device::WriteFull(writer(), std::string("abc")));
    ASSERT_TRUE(device::WriteFull(writer(), std::string("def")));
    reading.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_TRUE(read);
    EXPECT_EQ(received, "abcdef");
}

TEST_F(Pipe, FailuresAreReturnedWithErrno) {
    NoPipeSignal noSignal;
    CloseReader();
    size_t done = 99;
    errno = 0;
    EXPECT_FALSE(device::WriteFull(writer(), "abc", 3, &done));
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(done, 0u);

    char buffer[4];
    errno = 0;
    EXPECT_FALSE(device::ReadFull(-1, buffer, sizeof buffer, &done));
    EXPECT_EQ(errno, EBADF);
    std::string text;
    EXPECT_FALSE(device::ReadToEnd(-1, &text));
}

} // namespace
