// Whole reads and writes of an open file descriptor. A read or write may
// move fewer bytes than asked for, and a signal may interrupt it before it
// moved any: these go on until the buffer is done, the file ends or the
// kernel reports a failure. Failures are return values, with errno set.
// Only read(2), write(2) and send(2) are called: safe between fork and exec.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace device {

// Reads until `size` bytes are in or the file ends; *done (optional) says
// how many came, fewer than `size` only at the end of the file. False when
// a read failed (*done then counts what came before it).
inline bool ReadFull(int fd, void* buffer, size_t size, size_t* done = nullptr) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t got = 0;
    bool ok = true;
    while (got < size) {
        ssize_t n = ::read(fd, bytes + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (done != nullptr)
        *done = got;
    return ok;
}

// Puts all `size` bytes through `put` (a write(2)-like call). False when a
// call failed, or took nothing (errno EIO then); *done (optional) counts
// what went out either way.
template <typename Put> bool PutFull(Put put, const void* data, size_t size, size_t* done) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t sent = 0;
    bool ok = true;
    while (sent < size) {
        ssize_t n = put(bytes + sent, size - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            ok = false;
            break;
        }
        sent += static_cast<size_t>(n);
    }
    if (done != nullptr)
        *done = sent;
    return ok;
}

// Writes all `size` bytes to a file or pipe.
inline bool WriteFull(int fd, const void* data, size_t size, size_t* done = nullptr) {
    return PutFull([fd](const void* p, size_t n) { return ::write(fd, p, n); }, data, size, done);
}

// Sends all `size` bytes on a connected socket; a peer that has gone is a
// failure (EPIPE), never a SIGPIPE.
inline bool SendFull(int fd, const void* data, size_t size, size_t* done = nullptr) {
    return PutFull([fd](const void* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); }, data,
                   size, done);
}

inline bool WriteFull(int fd, const std::string& bytes) {
    return WriteFull(fd, bytes.data(), bytes.size());
}

// Reads from where the file stands to its end, in place of what *out held
// (a std::string or a std::vector<unsigned char>). More than `limit` bytes
// is a failure with errno EFBIG (a file that grew past its checked size
// while it was read, say).
template <typename Bytes> bool ReadToEnd(int fd, Bytes* out, size_t limit = SIZE_MAX) {
    out->clear();
    unsigned char chunk[16 * 1024];
    for (;;) {
        // One byte past the limit tells a file that is too long from one
        // that ends right at it.
        size_t left = limit - out->size();
        size_t room = left < sizeof chunk ? left + 1 : sizeof chunk;
        size_t got = 0;
        bool read = ReadFull(fd, chunk, room, &got);
        out->insert(out->end(), chunk, chunk + got);
        if (!read)
            return false;
        if (out->size() > limit) {
            errno = EFBIG;
            return false;
        }
        if (got < room)
            return true;
    }
}

} // namespace device
