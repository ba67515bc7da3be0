/*
 * Polls one descriptor against a fixed deadline; read_exactly waits this way before every read, so
 * all its partial reads share that one deadline.
 */
#include "budget/descriptor_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

Readiness wait_readable(int fd, CountClock::time_point deadline) {
    for (;;) {
        // What is there already is read even once the deadline has passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CountClock::now());
        struct pollfd ready {fd, POLLIN, 0};
        // In slices, so that a clock that jumps never stretches the wait.
        const int polled = poll(&ready, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000)));
        if (polled > 0) return Readiness::readable;
        if (polled < 0 && errno != EINTR) return Readiness::failed;
        // `left` was taken before the poll, so one look comes first even when late; otherwise the
        // loop measures again, and 150 s become polls of 60, 60 and 30 s.
        if (left.count() <= 0) return Readiness::timed_out;
    }
}

Readiness read_exactly(int fd, void* buffer, std::size_t size, CountClock::time_point deadline) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const Readiness ready = wait_readable(fd, deadline);
        if (ready != Readiness::readable) return ready;
        const ssize_t read_now = read(fd, bytes + got, size - got);
        if (read_now < 0 && errno == EINTR) continue;
        // Zero is the end of the stream, a failure here because bytes are still owed; `buffer` may
        // be partly filled.
        if (read_now <= 0) return Readiness::failed;
        got += static_cast<std::size_t>(read_now);
    }
    return Readiness::readable;
}
