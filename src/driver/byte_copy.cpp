#include "driver/byte_copy.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// One process-wide buffer: memory stays flat whatever the document's size.
alignas(4096) unsigned char copy_buffer[copy_buffer_size];

// Largest amount asked of the kernel in one sendfile or splice call.
constexpr std::size_t kernel_chunk = 1u << 30;

// Errors by which the kernel says a transfer call does not fit these
// descriptors; the copy then goes on by another way.
bool is_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EXDEV ||
           error == ESPIPE || error == EBADF;
}

enum class Transfer { done, unsupported, failed };

std::size_t next_chunk(const CopyResult& result, std::uint64_t limit, std::size_t most) {
    const std::uint64_t left = limit - result.copied;
    return left < most ? static_cast<std::size_t>(left) : most;
}

// Runs `move` until it reports the end of input or `limit` bytes are
// copied. `move` is given the most it may move and returns what the kernel
// call returned.
template <typename Move>
Transfer kernel_transfer(Move move, std::uint64_t limit, CopyResult& result) {
    while (result.copied < limit) {
        const ssize_t moved = move(next_chunk(result, limit, kernel_chunk));
        if (moved > 0) {
            result.copied += static_cast<std::uint64_t>(moved);
            continue;
        }
        if (moved == 0) return Transfer::done;
        if (errno == EINTR) continue;
        if (is_unsupported(errno)) return Transfer::unsupported;
        // The kernel does not tell which side failed; ENOSPC, EPIPE and the
        // like belong to the output.
        result.failure = (errno == EIO) ? CopyResult::Failure::read : CopyResult::Failure::write;
        result.error = errno;
        return Transfer::failed;
    }
    return Transfer::done;
}

// A pipe of the default 64 KiB makes writer and reader take turns every 64
// KiB; a wider one lets each side move far more per wake-up. The widest an
// unprivileged process may ask for is 1 MiB by default. Failure is harmless.
void widen_if_pipe(int fd) {
    constexpr int wide_pipe_sizes[] = {1 << 20, 1 << 18};
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    for (int size : wide_pipe_sizes) {
        if (fcntl(fd, F_GETPIPE_SZ) >= size || fcntl(fd, F_SETPIPE_SZ, size) >= 0) return;
    }
}

}  // namespace

int write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

CopyResult copy_to_end_buffered(int from, int to, std::uint64_t limit) {
    CopyResult result;
    while (result.copied < limit) {
        const ssize_t got = read(from, copy_buffer, next_chunk(result, limit, sizeof copy_buffer));
        if (got == 0) return result;
        if (got < 0) {
            if (errno == EINTR) continue;
            result.failure = CopyResult::Failure::read;
            result.error = errno;
            return result;
        }
        if (const int error = write_all(to, copy_buffer, static_cast<std::size_t>(got))) {
            result.failure = CopyResult::Failure::write;
            result.error = error;
            return result;
        }
        result.copied += static_cast<std::uint64_t>(got);
    }
    return result;
}

CopyResult copy_to_end(int from, int to, std::uint64_t limit) {
    CopyResult result;
    widen_if_pipe(from);
    widen_if_pipe(to);
    // sendfile reads from a file that can be mapped, into any descriptor.
    Transfer transfer = kernel_transfer([&](std::size_t most) { return sendfile(to, from, nullptr, most); }, limit,
                                        result);
    if (transfer == Transfer::unsupported) {
        // splice needs a pipe on one side.
        transfer = kernel_transfer(
            [&](std::size_t most) { return splice(from, nullptr, to, nullptr, most, SPLICE_F_MOVE | SPLICE_F_MORE); },
            limit, result);
    }
    if (transfer != Transfer::unsupported) return result;
    // The copy buffer goes on from where the kernel calls stopped.
    CopyResult buffered = copy_to_end_buffered(from, to, limit - result.copied);
    buffered.copied += result.copied;
    return buffered;
}
