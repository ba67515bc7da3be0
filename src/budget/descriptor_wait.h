// Waiting for a descriptor to have something to read, up to a deadline:
// the one way every part of counting waits for a child process.
#pragma once

#include <chrono>

using CountClock = std::chrono::steady_clock;

enum class Readiness { readable, timed_out, failed };

// Waits until `fd` is readable (data, its end, or an error to read),
// `deadline` passes, or poll fails for another reason than a signal.
Readiness wait_readable(int fd, CountClock::time_point deadline);

// Reads exactly `size` bytes into `buffer`, waiting no later than
// `deadline`; `failed` when the descriptor ends or fails before.
Readiness read_exactly(int fd, void* buffer, std::size_t size, CountClock::time_point deadline);
