// The built filter run as a process: arguments, documents, failures and
// signals, with the spool file gone after every run.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "process_runner.h"

namespace {


// Each test compares the set of spool files before and after its runs, so a job that leaks one
// fails even if its output was right. The check runs in TearDown, which covers tests whose filter
// fails on purpose as well.
class FilterProcess : public testing::Test {
protected:
    void SetUp() override { spool_before_ = spool_files(); }
    void TearDown() override { EXPECT_EQ(spool_files(), spool_before_) << "a spool file was left behind"; }

    // The arguments are job id, user, title, copies and options; `extra` appends the document path
    // as the sixth, and without it the filter reads standard input. Tests replace copies and
    // options by index, as args[4] and args[5], so the order here must stay.
    ProcessOptions job(std::vector<std::string> extra = {}) {
        ProcessOptions options;
        options.args = {filter, "17", "alice", "report", "1", ""};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        options.env = {{"PPD", ppd}};
        return options;
    }
    TempDir dir_;

private:
    std::set<std::string> spool_before_;
};

// Splits a job stream into its blocks; fails the test when the frame is wrong.
std::string document_in(const ProcessResult& result, std::size_t expected_size) {
    const std::string& out = result.out;
    // rfind with position 0 can match only at the very start, so this is a prefix test: anything
    // printed before the escape sequence fails it.
    EXPECT_EQ(out.rfind("\033%-12345X@PJL JOB MODE=PRINTER\n", 0), 0u);
    EXPECT_NE(out.find("@PJL SET JOBATTR=\"@FSIZ=" + std::to_string(expected_size) + "\"\n"
                       "@PJL SET TIMEOUT=0\n@PJL ENTER LANGUAGE=PDF\n<?xml"),
              std::string::npos);
    // A missing frame is recorded as a failure without ending the test. The empty string returned
    // then also fails the caller's comparison, except where an empty document is expected; there
    // only ADD_FAILURE shows the fault.
    const std::optional<std::string> document = framed_document(out);
    if (!document) {
        ADD_FAILURE() << "job stream is not framed";
        return {};
    }
    return *document;
}

// The same document goes in by path, through stdin_data and as a redirected file. The three
// streams must be equal byte for byte, header included, so nothing in the header may depend on how
// the document arrived.
TEST_F(FilterProcess, DocumentByPathAndOnStandardInput) {
    const std::string pdf = read_file(sample_pdf);
    const ProcessResult by_path = run_process(job({sample_pdf}));
    EXPECT_EQ(by_path.status, 0) << by_path.err;
    EXPECT_EQ(document_in(by_path, pdf.size()), pdf);
    EXPECT_NE(by_path.out.find("@PJL SET JOBNAME=\"report\"\n"), std::string::npos);

    ProcessOptions piped = job();
    piped.stdin_data = pdf;
    const ProcessResult by_stdin = run_process(piped);
    EXPECT_EQ(by_stdin.status, 0) << by_stdin.err;
    EXPECT_EQ(by_stdin.out, by_path.out);

    ProcessOptions redirected = job();
    redirected.stdin_file = sample_pdf;
    EXPECT_EQ(run_process(redirected).out, by_path.out);
}

TEST_F(FilterProcess, EmptyStandardInput) {
    ProcessOptions options = job();
    // An empty string is not the same as leaving stdin_data unset: the filter gets an end of input
    // at once, and must still send a complete frame that announces a size of 0.
    options.stdin_data = "";
    const ProcessResult result = run_process(options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(document_in(result, 0), "");
}

TEST_F(FilterProcess, LargeRandomDocumentByteForByte) {
    // Larger than the copy buffer and not a multiple of it.
    const std::string path = dir_.path() + "/random.bin";
    // That is 3158073 bytes: three whole MiB and a remainder of 12345, so the last, partial block
    // is tested too.
    const std::string content = write_random_file(path, 3 * 1024 * 1024 + 12345, 7);
    const ProcessResult by_path = run_process(job({path}));
    EXPECT_EQ(by_path.status, 0);
    // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both
    // multi-megabyte strings.
    EXPECT_TRUE(document_in(by_path, content.size()) == content);

    ProcessOptions piped = job();
    piped.stdin_data = content;
    const ProcessResult by_stdin = run_process(piped);
    EXPECT_EQ(by_stdin.status, 0);
    EXPECT_TRUE(document_in(by_stdin, content.size()) == content);

    // Output into a regular file rather than a pipe.
    ProcessOptions to_file = job({path});
    to_file.stdout_file = dir_.path() + "/stream.out";
    EXPECT_EQ(run_process(to_file).status, 0);
    EXPECT_TRUE(read_file(to_file.stdout_file) == by_path.out);
}

TEST_F(FilterProcess, MissingDocument) {
    const ProcessResult result = run_process(job({"/nonexistent/folder/doc.pdf"}));
    EXPECT_EQ(result.status, 254);
    // The whole of standard error is compared, so the spelling and the absence of a final line
    // feed are both pinned. A document that cannot be opened or read gives status 254, while a
    // wrong call gives 1.
    EXPECT_EQ(result.err, "ERROR: file not opend. /nonexistent/folder/doc.pdf");
    EXPECT_EQ(result.out, "");
}

TEST_F(FilterProcess, UnreadableDocumentPath) {
    // A folder opens but cannot be read as a document.
    const ProcessResult result = run_process(job({dir_.path()}));
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.err, "ERROR: reading " + dir_.path() + " failed: Is a directory\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(FilterProcess, ArgumentsBehindTheSixthAreIgnored) {
    const ProcessResult result = run_process(job({sample_pdf, "extra", "more"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(document_in(result, read_file(sample_pdf).size()), read_file(sample_pdf));
}

TEST_F(FilterProcess, TooFewArguments) {
    ProcessOptions options = job();
    // Only four arguments follow the program's name. Options are required even when empty, which
    // is why job() passes an empty string for them; only the file may be left out.
    options.args = {filter, "17", "alice", "report", "1"};
    const ProcessResult result = run_process(options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Usage: qvpdf job-id user title copies options [file]\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(FilterProcess, RejectedPageRangeStillPrints) {
    ProcessOptions options = job({sample_pdf});
    // Five copies are asked for and one is printed: a rejected range drops copies and Duplex along
    // with it. Of 1-3,x the part before the bad character survives, so the ticket has the bounds 1
    // and 3. The job still counts as printed, with status 0.
    options.args[4] = "5";
    options.args[5] = "page-ranges=1-3,x Duplex=DuplexTumble";
    const ProcessResult result = run_process(options);
    EXPECT_EQ(result.status, 0);
    // The job log says what the printer gets; the warning and the page
    // count reach the scheduler on lines of their own.
    EXPECT_EQ(result.err,
              "Unexpected character in page range parameter.\n"
              "WARNING: page-ranges=1-3,x not applied: the printer gets pages 1-3, 1 copy, "
              "and none of the job's other options\n"
              "PAGE: 1 1\n");
    EXPECT_NE(result.out.find("<Copies>1</Copies>"), std::string::npos);
    EXPECT_NE(result.out.find("<Lowerbound>1</Lowerbound>\n\t\t\t\t<Upperbound>3</Upperbound>"), std::string::npos);
    EXPECT_EQ(document_in(result, read_file(sample_pdf).size()), read_file(sample_pdf));
}

TEST_F(FilterProcess, ReaderClosesThePipeEarly) {
    const std::string path = dir_.path() + "/big.bin";
    // The document must be much larger than a pipe can hold, otherwise the filter could write all
    // of it and end before it notices that the reader is gone.
    write_random_file(path, 2 * 1024 * 1024, 3);
    for (const bool from_stdin : {false, true}) {
        ProcessOptions options = from_stdin ? job() : job({path});
        if (from_stdin) options.stdin_file = path;
        options.close_stdout_early = true;
        const ProcessResult result = run_process(options);
        // By default a write to a pipe without a reader kills the process with SIGPIPE. The filter
        // must instead see the failed write, report it and exit with status 1.
        EXPECT_TRUE(result.exited) << "killed by signal " << result.signal;
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "ERROR: writing the job stream failed: Broken pipe\n");
    }
}

// Runs `shell` as root in a private mount namespace; false when the machine
// does not allow one.
bool private_mounts_available() {
    // The user check comes first, so the shell command runs only as root. The trial run of unshare
    // is still needed because a container can deny mounts even to root.
    return geteuid() == 0 && std::system("unshare -m true >/dev/null 2>&1") == 0;
}

// After -c and the script, sh takes the next argument as $0 and the rest as $@. The original
// args[0], the filter's path, thus becomes the file opened on descriptor 3, and "17", "alice" and
// so on reach the filter unchanged. Opening must precede the mount, which would hide a filter
// under /tmp. Each step replaces the process by exec, so the process id stays the same throughout,
// and the mount disappears with its namespace.
ProcessOptions in_private_tmp(ProcessOptions options, const std::string& mount_options) {
    std::vector<std::string> args = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                     // The filter is held open, as it may live under /tmp itself.
                                     "exec 3<\"$0\" && mount -t tmpfs -o " + mount_options +
                                         " qvpdf-test /tmp && exec /proc/self/fd/3 \"$@\""};
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.args = args;
    return options;
}

// Without a TMPDIR the spool file goes to /tmp.
TEST_F(FilterProcess, TmpNotWritable) {
    if (!private_mounts_available()) GTEST_SKIP() << "needs root and unshare -m to mount a read-only /tmp";
    ProcessOptions options = job({sample_pdf});
    // An inherited TMPDIR would lead the spool file away from the read-only mount, and the job
    // would not fail as expected.
    options.unset_env = {"TMPDIR"};
    const ProcessResult result = run_process(in_private_tmp(options, "ro"));
    EXPECT_EQ(result.status, 254);
    EXPECT_EQ(result.err, "ERROR: temporary file not created: Read-only file system\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(FilterProcess, TmpFullWhileSpooling) {
    if (!private_mounts_available()) GTEST_SKIP() << "needs root and unshare -m to mount a small /tmp";
    const std::string path = dir_.path() + "/big.bin";
    // Three MiB cannot fit into the 1 MiB mount, so spooling must break off midway. Empty output
    // then shows that no header goes out before the whole input is spooled.
    write_random_file(path, 3 * 1024 * 1024, 5);
    for (const bool buffered_input : {false, true}) {
        ProcessOptions options = job();
        options.unset_env = {"TMPDIR"};
        // A regular file on standard input takes the kernel's copy path, a
        // pipe the splice or buffered path.
        if (buffered_input) {
            options.stdin_data = read_file(path);
        } else {
            options.stdin_file = path;
        }
        const ProcessResult result = run_process(in_private_tmp(options, "size=1m"));
        EXPECT_EQ(result.status, 254);
        EXPECT_EQ(result.err, "ERROR: writing the spool file in /tmp failed: No space left on device\n");
        EXPECT_EQ(result.out, "");
    }
}

// The scheduler's TMPDIR is on disk; a small RAM-backed /tmp does not matter.
TEST_F(FilterProcess, SpoolsInTmpdirNotTmp) {
    if (!private_mounts_available()) GTEST_SKIP() << "needs root and unshare -m to mount a small /tmp";
    // Unlike in the two tests above, TMPDIR is left as it is. The 8 MiB input could not pass
    // through a 1 MiB /tmp, so success alone already points to another folder.
    ProcessOptions options = job();
    options.stdin_data = random_bytes(8 * 1024 * 1024, 11);
    bool spooled_in_tmpdir = false;
    options.while_running = [&](int pid, int) {
        // The callback gets the process id from before the mount, and polling bridges the time in
        // which unshare and sh still run under it. The lambda writes to a local variable by
        // reference, which run_process outlives only because it returns before the test does.
        spooled_in_tmpdir = wait_until([&] { return !open_spool_of(pid).empty(); });
    };
    const ProcessResult result = run_process(in_private_tmp(options, "size=1m"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(spooled_in_tmpdir);
    EXPECT_EQ(document_in(result, options.stdin_data->size()), *options.stdin_data);
}

}  // namespace

namespace {

// The header carries the size in 32 bits: a larger document is refused
// before anything is written, and the document is only read. Only the head
// of the (sparse) largest document's stream is read.
TEST_F(FilterProcess, DocumentsOf4GiBAndMoreAreRefused) {
    const std::string path = dir_.path() + "/sparse.pdf";
    const std::string head_text = "%PDF-1.7\n";
    // Writing the 9-byte head and then extending with truncate gives a file of the full size that
    // takes almost no disk space; the gap reads as zeros. Mode "w" empties the file first, so each
    // size starts afresh.
    const auto sparse_pdf = [&](off_t size) {
        FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(head_text.c_str(), file);
        std::fclose(file);
        ASSERT_EQ(truncate(path.c_str(), size), 0);
        // Back-dated, so that any write would show in the modification time.
        const struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), long_ago, 0), 0);
    };
    // Cut to 32 bits, these sizes would be 0 and 5. The second matters because a wrapped size
    // would look like a plausible small document.
    for (const off_t size : {off_t{1} << 32, (off_t{1} << 32) + 5}) {
        sparse_pdf(size);
        const ProcessResult result = run_process(job({path}));
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "ERROR: the document is " + std::to_string(size) +
                                  " bytes; the job header can announce at most 4294967295 bytes\n");
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, size);
        EXPECT_EQ(status.st_mtim.tv_sec, 1000000000) << "the document was written";
        // The buffer is 25 bytes, 9 for the head and 16 beyond it, and starts out as 0x7f. The
        // zeros expected at the end can therefore come only from the file, and resize makes a
        // short read visible as a shorter string.
        std::string head(head_text.size() + 16, '\x7f');
        FILE* file = std::fopen(path.c_str(), "r");
        head.resize(std::fread(head.data(), 1, head.size(), file));
        std::fclose(file);
        EXPECT_EQ(head, head_text + std::string(16, '\0')) << "the document was written";
    }
    // One byte less, 4294967295, is the largest size that must be accepted.
    sparse_pdf((off_t{1} << 32) - 1);
    // head stops after 1000 bytes and closes the pipe, which ends the filter early, so 4 GiB need
    // not be read through. Its write error is expected and goes to /dev/null. The paths stand in
    // single quotes and so must not contain one.
    const std::string command = "PPD='" + ppd + "' '" + filter + "' 1 u t 1 '' '" + path + "' 2>/dev/null | head -c 1000";
    FILE* stream = popen(command.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    std::string head(1000, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), stream));
    pclose(stream);
    EXPECT_NE(head.find("@PJL SET JOBATTR=\"@FSIZ=4294967295\"\n"), std::string::npos) << head;
}

}  // namespace
