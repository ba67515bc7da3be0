// The child-process piece every reader of a document counts with: the walk,
// the scan, the renderer's guard and gs under it, and the budget's holder.
// Forking, the rules a counting child lives by, its ceilings, its channel
// to the filter, and stopping and reaping it are here and nowhere else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "budget/descriptor_wait.h"

// Makes this process, just forked from `filter`, a counting child: it ends
// with the filter, however the filter ends (`death_signal` is sent to it when
// the filter dies; the parent check covers a filter that died before the
// request took hold). It handles signals as any process does, so it never
// touches the filter's spool file; its standard streams lead nowhere.
void become_counting_child(pid_t filter, int death_signal = 9);

// Bounds the CPU time of this process, as a backstop to the filter's wait
// of `seconds` for it.
void limit_cpu_time(std::uint32_t seconds);

// Bounds the data memory of this process at `bytes` beyond what it holds
// now: a reader's own ceiling, where the read-only mapping of the document
// is not counted.
void limit_data_memory_beyond_use(std::uint64_t bytes);

// Sets both the soft and the hard limit of `resource` to `value`.
void limit_resource(int resource, std::uint64_t value);

// `fd` moved to a descriptor above the standard streams (and at least
// `lowest`), which a counting child points elsewhere.
int moved_above_standard_streams(int fd, int lowest = 3);

// Forks a child that runs `run` and ends with its value as exit status
// (`run` may also exec or _exit itself). The child's pid, or -1 when the
// fork failed.
pid_t fork_child(const std::function<int()>& run);

// Waits for child `pid` to end, through signals.
void reap(pid_t pid);

// Ends child `pid` with `signal_number` and waits for it.
void kill_and_reap(pid_t pid, int signal_number = 9);

// A counting child that tells the filter what it read of the document on
// `document` on one channel: it runs `count` with the document's and the
// channel's descriptors (both clear of the standard streams), as a counting
// child of the filter under the CPU-time backstop of `cpu_seconds` and
// `memory_mib` of data memory beyond what it holds when it starts.
class CountingChild {
public:
    using Count = std::function<int(int document, int channel)>;
    CountingChild(int document, const Count& count, std::uint64_t memory_mib, std::uint32_t cpu_seconds);
    CountingChild(const CountingChild&) = delete;
    CountingChild& operator=(const CountingChild&) = delete;
    ~CountingChild();  // stops a child that still runs

    bool started() const { return pid_ > 0; }
    // Reads exactly `size` bytes of what it told, waiting no later than
    // `deadline`.
    Readiness read(void* buffer, std::size_t size, CountClock::time_point deadline) const;
    // Closes the channel, kills the child and reaps it.
    void stop();

private:
    pid_t pid_ = -1;
    int channel_ = -1;
};
