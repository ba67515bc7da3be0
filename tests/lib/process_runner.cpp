/*
 * Starts a program with chosen input, environment, descriptors and signal state, then moves its
 * input and both outputs through pipes in one poll loop, so that neither side can block the other
 * for good. Everything the child needs is built before the fork, and the result is filled in after
 * the outputs end and the child is reaped. Each child gets a spool folder shared by the whole test
 * run unless the options decide its TMPDIR, and the spool helpers look only there. The process
 * probes read /proc, so they need Linux.
 */
#include "process_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

// Reads once, at most 64 KB, so the caller can go back to its other descriptors. End of file or a
// hard error clears the flag; EINTR and EAGAIN leave it set, and the next poll round tries again.
void drain(int fd, std::string& into, bool& open_flag) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        open_flag = false;
    }
}

class SpoolDirectory {
public:
    SpoolDirectory() {
        char pattern[] = "/var/tmp/qvpdf-spool-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
        // array.
        if (mkdtemp(pattern) == nullptr) std::abort();
        path_ = pattern;
    }
    ~SpoolDirectory() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

const std::string& test_spool_directory() {
    // Created on the first call, once even when several threads call together, and destroyed at
    // normal exit, which removes the folder.
    static const SpoolDirectory directory;
    return directory.path();
}

ProcessResult run_process(const ProcessOptions& options) {
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec matters because other threads fork too: a write end leaking into their
    // children would hold off the end of file this run waits for. dup2 clears the flag on the
    // copies the child keeps.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        std::abort();
    }
    // The child may only make async-signal-safe calls until it execs: the
    // tests fork from several threads at once. Everything is prepared here.
    std::vector<std::string> environment;
    bool tmpdir_chosen = false;
    // Naming TMPDIR in either list counts as a choice; otherwise the inherited value is dropped
    // below, so the child sees one TMPDIR.
    for (const auto& unset : options.unset_env) tmpdir_chosen = tmpdir_chosen || unset == "TMPDIR";
    for (const auto& set : options.env) tmpdir_chosen = tmpdir_chosen || set.first == "TMPDIR";
    if (!tmpdir_chosen) environment.push_back("TMPDIR=" + test_spool_directory());
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        for (const auto& unset : options.unset_env) replaced = replaced || unset == name;
        for (const auto& set : options.env) replaced = replaced || set.first == name;
        if (!replaced && !(name == "TMPDIR" && !tmpdir_chosen)) environment.push_back(variable);
    }
    for (const auto& [name, value] : options.env) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers lead into the strings of `environment`, which must not grow or change from
    // here until execve.
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // A while_running callback needs the pipe even without data, since /dev/null would give the
    // child end of file at once.
    const bool stdin_from_pipe = options.stdin_data || options.while_running;

    const pid_t pid = fork();
    if (pid == 0) {
        if (!options.stdin_file.empty()) {
            dup2(open(options.stdin_file.c_str(), O_RDONLY), 0);
        } else if (stdin_from_pipe) {
            dup2(in_pipe[0], 0);
        } else {
            dup2(open("/dev/null", O_RDONLY), 0);
        }
        if (!options.stdout_file.empty()) {
            dup2(open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        } else {
            dup2(out_pipe[1], 1);
        }
        dup2(err_pipe[1], 2);
        // Comes after the redirections, which would otherwise reopen the descriptors the child is
        // to start without.
        for (const int fd : options.closed_fds) close(fd);
        // The parent ignores SIGPIPE further down, and an ignored signal stays ignored across
        // exec. The reset comes before the loop so that a test can still ask for SIGPIPE to be
        // ignored.
        signal(SIGPIPE, SIG_DFL);
        for (const int ignored : options.ignored_signals) signal(ignored, SIG_IGN);
        if (options.all_signals_blocked) {
            sigset_t all;
            sigfillset(&all);
            sigprocmask(SIG_SETMASK, &all, nullptr);
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the static destructors, one of which would
        // delete the spool folder the parent is using.
        _exit(127);
    }
    // The parent drops the child's ends: its own copy of a write end would keep the output from
    // ever reaching end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (options.close_stdout_early) close(out_pipe[0]);
    if (options.while_running) {
        options.while_running(pid, options.close_stdout_early || !options.stdout_file.empty() ? -1 : out_pipe[0]);
    }

    ProcessResult result;
    const std::string data = options.stdin_data.value_or("");
    std::size_t sent = 0;
    int in_fd = in_pipe[1];
    if (data.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // Poll reports a pipe writable when only part of the data fits. A blocking write would
        // then wait for the child, which may itself be waiting for its output to be read.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    bool out_open = !options.close_stdout_early;
    bool err_open = true;
    // A child that exits before reading all its input makes the write fail with EPIPE instead of
    // killing the test process. The setting is process-wide and stays.
    signal(SIGPIPE, SIG_IGN);
    while (out_open || err_open || in_fd >= 0) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) continue;
        for (int i = 0; i < n; ++i) {
            // Hang-ups and errors count as events too; the read or write that follows turns them
            // into an end of the stream.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == out_pipe[0]) drain(out_pipe[0], result.out, out_open);
            if (fds[i].fd == err_pipe[0]) drain(err_pipe[0], result.err, err_open);
            if (fds[i].fd == in_fd) {
                const ssize_t wrote = write(in_fd, data.data() + sent, data.size() - sent);
                if (wrote > 0) sent += static_cast<std::size_t>(wrote);
                // A hard error such as EPIPE marks the rest as sent, which closes the pipe below
                // and lets the loop end.
                if (wrote < 0 && errno != EAGAIN && errno != EINTR) sent = data.size();
                // If a write takes 65,536 of 100,000 bytes, the next round offers the remaining
                // 34,464; closing after the last byte gives the child its end of file.
                if (sent == data.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
            }
        }
    }
    if (!options.close_stdout_early) close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    // Waiting comes after both outputs have ended, as a child blocked on a full pipe would never
    // exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    // A child killed by SIGKILL gives exited false, status -1 and signal 9.
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// Takes the first end tag and the trailer at the very end, so trailer bytes inside the document
// stay part of it. With the 21-byte tag at offset 100 in a stream of 150 bytes, the document
// starts at 121 and, less the 18-byte trailer, has 11 bytes. An empty document gives an empty
// string, not nullopt.
std::optional<std::string> framed_document(const std::string& stream) {
    const auto ticket_at = stream.find(ticket_end);
    if (ticket_at == std::string::npos) return std::nullopt;
    const auto begin = ticket_at + ticket_end.size();
    // The length check comes first: it keeps the subtractions from wrapping and the trailer from
    // overlapping the tag.
    if (stream.size() < begin + trailer.size() ||
        stream.compare(stream.size() - trailer.size(), trailer.size(), trailer) != 0) {
        return std::nullopt;
    }
    return stream.substr(begin, stream.size() - trailer.size() - begin);
}

std::set<std::string> spool_files() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(test_spool_directory())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("tmp_qvpdf", 0) == 0) names.insert(entry.path().string());
    }
    return names;
}

std::string open_spool_of(int pid) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    // The closing slash keeps a folder whose name merely starts the same from matching.
    const std::string spool_prefix = test_spool_directory() + "/";
    DIR* directory = opendir(fds.c_str());
    if (directory == nullptr) return {};
    std::string found;
    while (const dirent* entry = readdir(directory)) {
        char target[4096];
        const std::string link = fds + entry->d_name;
        // readlink adds no terminating zero, hence the explicit length. It fails on the `.` and
        // `..` entries, which are skipped that way.
        const ssize_t length = readlink(link.c_str(), target, sizeof target);
        // A filter in a mount namespace of its own (unshare -m) shows its
        // files by their path from the file system's root, which in a chroot
        // starts with the chroot's folder.
        if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)).find(spool_prefix) !=
                              std::string_view::npos) {
            found = link;
            break;
        }
    }
    closedir(directory);
    return found;
}

bool has_ended(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may itself hold parentheses or spaces, so the last one is
    // sought; the state letter stands two places on, as in `812 (name) Z`. A process already
    // reaped has no stat file, reads as empty and counts as ended.
    const auto state = stat.rfind(')');
    return state == std::string::npos || stat.size() < state + 3 || stat[state + 2] == 'Z';
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

std::string write_random_file(const std::string& path, std::size_t size, unsigned seed) {
    const std::string content = random_bytes(size, seed);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete on return.
    std::ofstream(path, std::ios::binary) << content;
    return content;
}

// A file that cannot be opened reads as an empty string, which has_ended relies on.
std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qvpdf-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // mkdtemp makes the folder 0700; this lets other users enter and list it.
    chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool wait_until(const std::function<bool()>& condition) {
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!condition()) {
        // Checked only after the condition has failed, so the condition is tested at least once.
        if (std::chrono::steady_clock::now() > ceiling) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool blocked_writing(int pid, int stdout_fd) {
    int pending = 0;
    // FIONREAD counts the waiting bytes without consuming them, so the pipe stays as full as it
    // was.
    if (ioctl(stdout_fd, FIONREAD, &pending) != 0 || pending == 0) return false;
    // pid (comm) state ...: a wait on the disk shows as D, on the pipe as S.
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t after_comm = stat.rfind(')');
    return after_comm != std::string::npos && stat.compare(after_comm, 4, ") S ") == 0;
}
