// Every way the copy can go (kernel transfer or the copy buffer) gives the
// same bytes, for every kind of source and destination the filter meets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "driver/byte_copy.h"
#include "process_runner.h"

namespace {

// Sends known bytes through copy_to_end and copy_to_end_buffered and checks that they arrive whole
// and in order. open_channel makes the two ends of a file, pipe or socket, and copy_through runs
// one copy between two such channels. Pipes and sockets hold a limited amount, so a thread has to
// feed or drain them while the copy runs; files are filled before it and read after it. Write ends
// must be closed before a reader is joined, because the reader stops at end of input. Further
// tests cover a limit, interrupted writes and failures on either side.
enum class Kind { file, append_file, pipe, socket };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::file: return "file";
        case Kind::append_file: return "append-only file";
        case Kind::pipe: return "pipe";
        case Kind::socket: return "socket";
    }
    // Reached by no named kind, but C++ lets an enum hold other values, so the function still
    // needs a return here.
    return "";
}

// Both ends of a channel of the given kind: [0] is read, [1] is written.
void open_channel(Kind kind, const std::string& path, int ends[2]) {
    switch (kind) {
        case Kind::file:
        case Kind::append_file:
            // The write end is opened first because it creates the file; opening the read end
            // before it would fail on a new path. Append mode is a kind of its own because Linux
            // refuses some kernel transfers, such as copy_file_range, to a destination opened with
            // O_APPEND.
            ends[1] = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | (kind == Kind::append_file ? O_APPEND : 0), 0600);
            ends[0] = open(path.c_str(), O_RDONLY);
            break;
        case Kind::pipe:
            // ASSERT_EQ may stand only in a function that returns void, so the ends go out through
            // the array.
            ASSERT_EQ(pipe(ends), 0);
            break;
        case Kind::socket:
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            break;
    }
}

bool is_stream(Kind kind) { return kind == Kind::pipe || kind == Kind::socket; }

// Reads until end of input or an error. On a pipe or socket that end comes once the write end is
// closed, so a caller that forgets to close it waits here forever.
std::string read_all(int fd) {
    std::string content;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
    return content;
}

// Copies `content` from a source of one kind to a destination of another.
std::string copy_through(Kind from_kind, Kind to_kind, const std::string& content, bool buffered) {
    TempDir dir;
    int source[2];
    int destination[2];
    // Append mode affects writing alone, so as a source it is the same as a plain file.
    open_channel(from_kind == Kind::append_file ? Kind::file : from_kind, dir.path() + "/in", source);
    open_channel(to_kind, dir.path() + "/out", destination);

    // A stream is fed from a thread, since 3 MiB would fill a pipe and block the writer before the
    // copy had begun to read. Closing the write end gives the copy its end of input.
    std::thread feeder;
    if (is_stream(from_kind)) {
        feeder = std::thread([&] {
            write_all(source[1], content.data(), content.size());
            close(source[1]);
        });
    } else {
        // A file must be complete before the copy starts, or the copy could meet its end too
        // early.
        write_all(source[1], content.data(), content.size());
        close(source[1]);
    }
    std::string received;
    std::thread drainer;
    if (is_stream(to_kind)) drainer = std::thread([&] { received = read_all(destination[0]); });

    const CopyResult result = buffered ? copy_to_end_buffered(source[0], destination[1])
                                       : copy_to_end(source[0], destination[1]);
    // Not an ASSERT: this function returns a value, and leaving early would destroy threads that
    // are still joinable, which ends the program.
    EXPECT_TRUE(result.ok()) << result.error;
    // Must come before the drainer is joined, or read_all never sees the end of a stream.
    close(destination[1]);
    if (feeder.joinable()) feeder.join();
    if (drainer.joinable()) drainer.join();
    if (!is_stream(to_kind)) received = read_all(destination[0]);
    close(source[0]);
    close(destination[0]);
    return received;
}

TEST(ByteCopy, EveryPathGivesTheSameBytes) {
    const Kind sources[] = {Kind::file, Kind::pipe, Kind::socket};
    const Kind destinations[] = {Kind::file, Kind::append_file, Kind::pipe, Kind::socket};
    // Nothing, a single byte, one byte more than the copy buffer so that a second round is needed,
    // and 3 MiB.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, copy_buffer_size + 1, std::size_t{3} << 20}) {
        const std::string content = random_bytes(size, static_cast<unsigned>(size));
        for (Kind from : sources) {
            for (Kind to : destinations) {
                for (bool buffered : {false, true}) {
                    // Compares with == inside EXPECT_TRUE so that a failure does not print
                    // megabytes of random bytes.
                    EXPECT_TRUE(copy_through(from, to, content, buffered) == content)
                        << size << " bytes from " << name_of(from) << " to " << name_of(to)
                        << (buffered ? " through the buffer" : "");
                }
            }
        }
    }
}

// A copy with a limit stops there and leaves the rest of the source unread.
TEST(ByteCopy, StopsAtItsLimit) {
    TempDir dir;
    const std::string content = random_bytes(copy_buffer_size * 2 + 7, 9);
    // Lies 3 bytes into the second buffer, so the copy has to shorten a round. Of the 2 *
    // copy_buffer_size + 7 bytes, copy_buffer_size + 4 must remain unread.
    const std::uint64_t limit = copy_buffer_size + 3;
    for (const Kind from : {Kind::file, Kind::pipe}) {
        for (const bool buffered : {false, true}) {
            int source[2];
            open_channel(from, dir.path() + "/in", source);
            std::thread feeder([&] {
                write_all(source[1], content.data(), content.size());
                close(source[1]);
            });
            const int sink = open((dir.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // A file has to be fully written before the copy. A pipe's feeder may still be blocked
            // on a full pipe, so it is joined after the rest has been read below.
            if (from == Kind::file) feeder.join();
            const CopyResult result = buffered ? copy_to_end_buffered(source[0], sink, limit)
                                               : copy_to_end(source[0], sink, limit);
            close(sink);
            EXPECT_TRUE(result.ok()) << result.error;
            EXPECT_EQ(result.copied, limit);
            EXPECT_TRUE(read_file(dir.path() + "/out") == content.substr(0, limit)) << name_of(from);
            // Reading on from the same descriptor shows that the copy took nothing beyond its
            // limit.
            std::string rest;
            char buffer[65536];
            for (ssize_t got; (got = read(source[0], buffer, sizeof buffer)) > 0;) {
                rest.append(buffer, static_cast<std::size_t>(got));
            }
            EXPECT_TRUE(rest == content.substr(limit)) << name_of(from) << (buffered ? " through the buffer" : "");
            if (feeder.joinable()) feeder.join();
            close(source[0]);
        }
    }
}

// Atomic because the handler can interrupt any thread at any point.
std::atomic<int> interruptions{0};
extern "C" void count_interruption(int) { ++interruptions; }

// A reader that takes one byte at a time while signals keep arriving: each
// write is cut short or interrupted, again and again, and the copy must go
// on after both, so that every byte arrives once and in order.
TEST(ByteCopy, ShortAndInterruptedWritesGoOn) {
    const std::string content = random_bytes(copy_buffer_size + 4099, 13);
    TempDir dir;
    const std::string path = dir.path() + "/in";
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is opened for the copy.
    std::ofstream(path, std::ios::binary) << content;
    struct sigaction action {};
    action.sa_handler = count_interruption;  // no SA_RESTART: calls return early
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGALRM, &action, &previous);
    for (const bool buffered : {false, true}) {
        // A socket: the copy cannot widen it as it widens a pipe.
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        // The kernel raises this to its own minimum, which gives the smallest buffers it allows.
        const int smallest = 1;
        setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
        setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        interruptions = 0;
        std::string received;
        // The reader blocks SIGALRM so that the signals go to the copying thread. An interrupted
        // read would also end its loop early and lose bytes.
        std::thread reader([&] {
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
            char byte;
            while (read(ends[0], &byte, 1) == 1) received += byte;
        });
        // Every 200 microseconds, first and repeated.
        const itimerval often{{0, 200}, {0, 200}};
        setitimer(ITIMER_REAL, &often, nullptr);
        const int source = open(path.c_str(), O_RDONLY);
        const CopyResult result = buffered ? copy_to_end_buffered(source, ends[1]) : copy_to_end(source, ends[1]);
        // A zero interval turns the timer off, so closing and joining below run undisturbed.
        const itimerval stop{};
        setitimer(ITIMER_REAL, &stop, nullptr);
        close(source);
        close(ends[1]);
        reader.join();
        close(ends[0]);
        EXPECT_TRUE(result.ok()) << result.error << (buffered ? " through the buffer" : "");
        EXPECT_EQ(result.copied, content.size());
        EXPECT_TRUE(received == content) << received.size() << " bytes of " << content.size()
                                         << (buffered ? " through the buffer" : "");
        // Without enough signals the copy would pass without having been tested against
        // interruption.
        EXPECT_GT(interruptions.load(), 10) << "the signals did not come" << (buffered ? " through the buffer" : "");
    }
    sigaction(SIGALRM, &previous, nullptr);
}

TEST(ByteCopy, FailuresNameTheirSide) {
    TempDir dir;
    const std::string path = dir.path() + "/doc";
    write_random_file(path, 1000, 1);
    const int source = open(path.c_str(), O_RDONLY);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // With its reader gone, a write to the pipe raises SIGPIPE, which by default kills the
    // process; ignored, the write fails with EPIPE instead.
    signal(SIGPIPE, SIG_IGN);
    CopyResult result = copy_to_end(source, ends[1]);
    EXPECT_EQ(result.failure, CopyResult::Failure::write);
    EXPECT_EQ(result.error, EPIPE);
    close(ends[1]);

    // A directory can be opened for reading, but read on it fails with EISDIR. As /dev/null takes
    // whatever is written, the failure can come from the source side alone.
    const int directory = open(dir.path().c_str(), O_RDONLY);
    const int sink = open("/dev/null", O_WRONLY);
    result = copy_to_end(directory, sink);
    EXPECT_EQ(result.failure, CopyResult::Failure::read);
    EXPECT_EQ(result.error, EISDIR);
    close(directory);
    close(sink);
    close(source);
}

}  // namespace
