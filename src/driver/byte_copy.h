// Moving bytes between descriptors: whole writes, and copies that let the
// kernel move the data where it can.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the one copy buffer that the fallback copy loop uses.
inline constexpr std::size_t copy_buffer_size = 262144;

// Which side of a copy failed, with the errno it failed with.
struct CopyResult {
    enum class Failure { none, read, write } failure = Failure::none;
    int error = 0;
    std::uint64_t copied = 0;  // bytes written to the destination
    bool ok() const { return failure == Failure::none; }
};

// Writes all `size` bytes, going on after short writes and interruptions.
// Returns 0, or the errno of the write that failed.
int write_all(int fd, const void* data, std::size_t size);

inline constexpr std::uint64_t no_copy_limit = UINT64_MAX;

// Copies everything from `from`, starting at its current position, to its
// end into `to`, or its first `limit` bytes when it has more. Uses sendfile
// or splice when the descriptors allow it and the copy buffer otherwise; the
// bytes written are the same either way.
CopyResult copy_to_end(int from, int to, std::uint64_t limit = no_copy_limit);

// The same copy through the copy buffer only.
CopyResult copy_to_end_buffered(int from, int to, std::uint64_t limit = no_copy_limit);
