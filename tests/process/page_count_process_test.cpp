// The filter counts the pages it prints for the scheduler's accounting, and
// sends every document unchanged, whether it can count it or not.
#include <gtest/gtest.h>

#include <zlib.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <regex>
#include <cstdlib>
#include <string>
#include <vector>

#include "budget_holder.h"
#include "document/count_budget.h"
#include "process_runner.h"

namespace {

// A PDF of the given objects (object 1 the catalog), with a correct
// cross-reference table.
std::string pdf_of(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// `pages` pages under one /Pages node that claims `claimed_count`.
std::string flat_pdf(int pages, int claimed_count) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(i + 3) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(claimed_count) + " >>";
    return pdf_of(objects);
}

// One page below `depth` nested /Pages nodes; the root claims a parent of
// its own when `root_parent`.
std::string deep_pdf(int depth, bool root_parent = false) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < depth; ++level) {
        const int number = level + 2;
        const bool parent = level > 0 || root_parent;
        objects.push_back("<< /Type /Pages /Kids [" + std::to_string(number + 1) + " 0 R] /Count 1" +
                          (parent ? " /Parent " + std::to_string(number - 1) + " 0 R" : "") + " >>");
    }
    objects.push_back("<< /Type /Page /Parent " + std::to_string(depth + 1) + " 0 R /MediaBox [0 0 595 842] >>");
    return pdf_of(objects);
}

// One page tree node (object 2) listing object 3, a page, `references`
// times.
std::string many_references_pdf(int references) {
    std::string kids;
    kids.reserve(static_cast<std::size_t>(references) * 6);
    for (int i = 0; i < references; ++i) kids += "3 0 R ";
    return pdf_of({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(references) + " >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
}

// `levels` page tree nodes, each listing the next one twice, above one page:
// 2^levels pages from a few KB.
std::string doubling_pdf(int levels) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < levels; ++level) {
        const std::string kid = std::to_string(level + 3) + " 0 R ";
        objects.push_back("<< /Type /Pages /Kids [" + kid + kid + "] /Count 1 >>");
    }
    objects.push_back("<< /Type /Page /MediaBox [0 0 595 842] >>");
    return pdf_of(objects);
}

// A root claiming `claimed` pages above a node (object 3) with `kids`.
std::string root_above_pdf(int claimed, const std::string& node, const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(claimed) + " >>",
                                        node};
    objects.insert(objects.end(), more.begin(), more.end());
    return pdf_of(objects);
}

// `text` followed by `padding` spaces, zlib-compressed a piece at a time.
std::string deflated(const std::string& text, std::size_t padding) {
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_COMPRESSION), Z_OK);
    std::string out;
    std::string piece = text;
    const std::string spaces(1 << 20, ' ');
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const bool last = padding == 0;
        stream.next_in = reinterpret_cast<Bytef*>(piece.data());
        stream.avail_in = static_cast<uInt>(piece.size());
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (last) break;
        const std::size_t more = std::min(padding, spaces.size());
        piece = spaces.substr(0, more);
        padding -= more;
    }
    deflateEnd(&stream);
    return out;
}

// A PDF 1.5 whose page tree sits in an object stream that inflates to
// `padding` bytes and more. With `claimed` above 0 the root of the tree is
// outside the stream and claims that many pages; else the root is in it.
std::string object_stream_pdf(std::size_t padding, int claimed) {
    const std::string pages_node = "<< /Type /Pages /Kids [4 0 R] /Count 1 >>";
    const std::string page = "<< /Type /Page /MediaBox [0 0 595 842] >>";
    const std::string header = "2 0 4 " + std::to_string(pages_node.size() + 1) + " ";
    const std::string data = deflated(header + pages_node + " " + page + " ", padding);
    std::string pdf = "%PDF-1.5\n";
    std::vector<std::size_t> offsets(6, 0);
    const auto object = [&](int number, const std::string& body) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, claimed > 0 ? "<< /Type /Catalog /Pages 6 0 R >>" : "<< /Type /Catalog /Pages 2 0 R >>");
    object(3, "<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Filter /FlateDecode /Length " +
                  std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    if (claimed > 0) {
        offsets.push_back(0);
        object(6, "<< /Type /Pages /Kids [2 0 R] /Count " + std::to_string(claimed) + " >>");
    }
    // The cross-reference stream: type, offset or object stream, generation
    // or index; one row for each object 0 to 6.
    const std::size_t xref = pdf.size();
    offsets[5] = xref;
    std::string rows;
    const auto row = [&](int type, std::uint32_t field, std::uint16_t index) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
        rows += static_cast<char>(index >> 8);
        rows += static_cast<char>(index & 0xff);
    };
    row(0, 0, 65535);
    row(1, static_cast<std::uint32_t>(offsets[1]), 0);
    row(2, 3, 0);
    row(1, static_cast<std::uint32_t>(offsets[3]), 0);
    row(2, 3, 1);
    row(1, static_cast<std::uint32_t>(offsets[5]), 0);
    if (claimed > 0) row(1, static_cast<std::uint32_t>(offsets[6]), 0);
    const int size = claimed > 0 ? 7 : 6;
    pdf += "5 0 obj\n<< /Type /XRef /Size " + std::to_string(size) + " /W [1 4 2] /Root 1 0 R /Length " +
           std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void write_file(const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

class PageAccounting : public testing::Test {
protected:
    // Runs a job of `copies` on the document at `path` (on standard input
    // when `by_stdin`) and checks that it went out unchanged.
    ProcessResult print(const std::string& path, const std::string& copies, const std::string& options = "",
                        bool by_stdin = false) {
        ProcessOptions job;
        job.args = {filter, "17", "alice", "report", copies, options};
        if (by_stdin) {
            job.stdin_file = path;
        } else {
            job.args.push_back(path);
        }
        job.env = {{"PPD", ppd}};
        job.env.insert(job.env.end(), env_.begin(), env_.end());
        // The count budget's lock file: one of the test's own unless a test
        // names another.
        if (std::none_of(env_.begin(), env_.end(), [](const auto& set) { return set.first == budget_variable; })) {
            job.env.emplace_back(budget_variable, budget_file_);
        }
        ProcessResult result = run_process(job);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(framed_document(result.out) == read_file(path)) << path << ": document changed";
        return result;
    }
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir_.path() + "/" + name;
        write_file(path, content);
        return path;
    }
    static constexpr const char* budget_variable = "QVPDF_COUNT_BUDGET_FILE";
    TempDir dir_;
    const std::string budget_file_ = dir_.path() + "/count-budget";
    // The scheduler's environment, as SetEnv gives it. Every allocation under
    // the sanitizers takes a slow stack trace: counting there is many times
    // slower, and only the tests of the ceilings keep the default ones.
#ifdef QVPDF_SANITIZED
    std::vector<std::pair<std::string, std::string>> env_{{"QVPDF_COUNT_SECONDS", "900"}};
#else
    std::vector<std::pair<std::string, std::string>> env_;
#endif
};

TEST_F(PageAccounting, CountsThePagesThePageTreeHolds) {
    const std::string three = file("three.pdf", flat_pdf(3, 3));
    EXPECT_EQ(print(three, "2").err, "PAGE: 1 6\n");
    EXPECT_EQ(print(three, "2", "", true).err, "PAGE: 1 6\n");
    EXPECT_EQ(print(three, "1", "page-ranges=2-9 QVLayout=2up").err, "PAGE: 1 1\n");
    // A document cannot shrink its own count by claiming fewer pages.
    EXPECT_EQ(print(file("understated.pdf", flat_pdf(5, 1)), "1").err, "PAGE: 1 5\n");
    EXPECT_EQ(print(file("root-with-parent.pdf", deep_pdf(3, true)), "2").err, "PAGE: 1 2\n");
    // Deeper than a recursive walk could go on a thread's stack.
    EXPECT_EQ(print(file("deep.pdf", deep_pdf(50000)), "3").err, "PAGE: 1 3\n");
}

TEST_F(PageAccounting, UncountableDocumentsPrintAsOnePagePerCopy) {
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"text.txt", "Quarterly report\nnot a PDF at all\n", "the document is not a PDF"},
        {"empty.pdf", "", "the document is not a PDF"},
        {"no-objects.pdf", "%PDF-1.4\nnothing here\n", "the document is a damaged PDF"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = print(file(c.name, c.content), "3");
        EXPECT_EQ(result.err, std::string("WARNING: page count unknown: ") + c.reason +
                                  "; counted as one page per copy\nPAGE: 1 3\n")
            << c.name;
    }
}

// Each node is read once, however often the tree lists it; each page
// counts as often as it is listed.
TEST_F(PageAccounting, EveryListingCountsWithoutCopies) {
    EXPECT_EQ(print(file("references.pdf", many_references_pdf(200000)), "1").err, "PAGE: 1 200000\n");
    const std::string doubling = file("doubling.pdf", doubling_pdf(40));
    EXPECT_EQ(print(doubling, "1").err, "PAGE: 1 2147483647\n");
    EXPECT_EQ(print(doubling, "2", "page-ranges=3-7").err, "PAGE: 1 10\n");
    // A tree read whole and found empty is the one count of 0.
    const std::string empty = pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    EXPECT_EQ(print(file("empty-tree.pdf", empty), "2").err, "PAGE: 1 0\n");
}

// A document is damaged only when it has no page tree at all; it then
// counts as its root claims, or one page a copy.
TEST_F(PageAccounting, OnlyADocumentWithoutAPageTreeIsDamaged) {
    struct Case {
        const char* name;
        std::string content;
        const char* counted;
    };
    const Case cases[] = {
        {"no-tree.pdf", pdf_of({"<< /Type /Catalog /Pages 9 0 R >>"}), "counted as one page per copy\nPAGE: 1 2\n"},
        {"tree-not-a-node.pdf", pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 4 >>"}),
         "counted the 4 pages the document claims\nPAGE: 1 8\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(print(file(c.name, c.content), "2").err,
                  std::string("WARNING: page count unknown: the document is a damaged PDF; ") + c.counted)
            << c.name;
    }
}

// A damaged document is counted as a renderer prints it: what its page tree
// holds, whatever it claims. Each document holds 500 real pages, claims 1,
// and has one defect.
TEST_F(PageAccounting, DamagedDocumentsCountWhatARendererPrints) {
    constexpr int pages = 500;
    // `pages` pages under object 2, with `more_kids` after them in /Kids.
    const auto pdf_with = [&](const std::string& more_kids, const std::string& count) {
        std::string pdf = flat_pdf(pages, 1);
        const std::string kids_end = "] /Count 1 >>";
        pdf.replace(pdf.find(kids_end), kids_end.size(), more_kids + "] /Count " + count + " >>");
        // The cross-reference is rebuilt where an object moved.
        return pdf;
    };
    const std::string whole = flat_pdf(pages, 1);
    const std::size_t last_page_end = whole.rfind("endobj\n") + 7;
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"missing-kid.pdf", pdf_with("9999 0 R ", "1")},
        {"null-and-integer-kids.pdf", pdf_with("null 42 ", "1")},
        {"loop-to-root.pdf", pdf_with("2 0 R ", "1")},
        {"count-out-of-range.pdf", pdf_with("", "99999999999999999999")},
        {"broken-startxref.pdf", whole.substr(0, whole.rfind("startxref")) + "startxref\n9\n%%EOF\n"},
        {"cut-after-last-page.pdf", whole.substr(0, last_page_end)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(file(c.name, c.content), "2").err, "PAGE: 1 " + std::to_string(2 * pages) + "\n")
            << c.name;
    }
}

// The administrator's ceilings hold whatever the document; a job's options
// cannot raise them.
TEST_F(PageAccounting, CeilingsCutTheCountShort) {
    // Under the sanitizers an allocation past the ceiling ends the counting
    // child, and libqpdf 12 gives up on such a stream before the ceiling:
    // either reads as damage.
    const std::string memory = "(counting reached its memory ceiling of 64 MiB|the document is a damaged PDF)";
    env_ = {{"QVPDF_COUNT_MEMORY_MIB", "64"}, {"QVPDF_COUNT_SECONDS", "30"}};
    const std::string raise = "QVPDF_COUNT_MEMORY_MIB=4096 QVPDF_COUNT_SECONDS=600";
    // The page tree in an object stream that inflates to 256 MiB.
    const std::string whole_tree = file("whole-tree-in-stream.pdf", object_stream_pdf(256 << 20, 0));
    for (const std::string& options : {std::string(), raise}) {
        const std::string err = print(whole_tree, "2", options).err;
        EXPECT_TRUE(std::regex_match(err, std::regex("WARNING: page count unknown: " + memory +
                                                     "; counted as one page per copy\nPAGE: 1 2\n")))
            << err;
    }
    const std::string below_root = file("below-root-in-stream.pdf", object_stream_pdf(256 << 20, 7));
    const std::string err = print(below_root, "2", raise).err;
    EXPECT_TRUE(std::regex_match(err, std::regex("WARNING: page count unknown: " + memory +
                                                 "; counted the 7 pages the document claims\nPAGE: 1 14\n")))
        << err;

    // A node of 8,000,000 kids takes seconds to read.
    env_ = {{"QVPDF_COUNT_SECONDS", "1"}};
    std::string kids;
    for (int i = 0; i < 8'000'000; ++i) kids += "4 0 R ";
    const std::string slow =
        file("slow.pdf", root_above_pdf(7, "<< /Type /Pages /Kids [" + kids + "] >>",
                                        {"<< /Type /Page /MediaBox [0 0 595 842] >>"}));
    EXPECT_EQ(print(slow, "3", raise).err,
              "WARNING: page count unknown: counting reached its time ceiling of 1 s; "
              "counted the 7 pages the document claims\nPAGE: 1 21\n");
}

// The processes of process group `group` that have not ended.
std::vector<int> live_processes_of_group(int group) {
    std::vector<int> live;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid pgrp ...; comm may hold spaces.
        const std::size_t after_comm = line.rfind(')');
        if (after_comm == std::string::npos) continue;
        std::istringstream fields(line.substr(after_comm + 2));
        char state = 0;
        int parent = 0;
        int process_group = 0;
        fields >> state >> parent >> process_group;
        if (process_group == group && state != 'Z') live.push_back(std::stoi(name));
    }
    return live;
}

// The filter killed alone while it waits for a slow count, as the OOM
// killer or a scheduler that signals one process does it: its counting
// child ends with it, and no file is left either way.
TEST_F(PageAccounting, CountingChildEndsWithTheFilter) {
    std::string kids;
    for (int i = 0; i < 8'000'000; ++i) kids += "4 0 R ";
    const std::string slow = file("slow.pdf", root_above_pdf(7, "<< /Type /Pages /Kids [" + kids + "] >>",
                                                           {"<< /Type /Page /MediaBox [0 0 595 842] >>"}));
    const std::string stream = dir_.path() + "/stream.prn";  // read by nobody
    // Not under the sanitizers, where small documents' floor is higher.
    const bool reserves = count_reservation(std::filesystem::file_size(slow), {1024, 600, 1024}).from_budget;
    for (const int signal_number : {SIGTERM, SIGKILL}) {
        ProcessOptions job;
        // A process group of its own, led by the filter.
        job.args = {"/usr/bin/setsid", filter, "17", "alice", "report", "1", "", slow};
        job.env = {{"PPD", ppd},
                   {"QVPDF_COUNT_SECONDS", "600"},
                   {"QVPDF_COUNT_BUDGET_MIB", "1024"},
                   {budget_variable, budget_file_}};
        job.stdout_file = stream;
        std::vector<int> left;
        std::uint64_t budget_left = 0;
        job.while_running = [&](int pid, int) {
            // The filter and its counting child, which holds its share of
            // the budget (the document is 48 MB) and reads the slow node.
            wait_until([&] { return live_processes_of_group(pid).size() >= 2; });
            ASSERT_EQ(live_processes_of_group(pid).size(), 2u) << "the filter and its counting child";
            wait_until([&] { return !reserves || free_budget_now(budget_file_, 1024) < 1024; });
            ASSERT_TRUE(!reserves || free_budget_now(budget_file_, 1024) < 1024) << "the count holds its share";
            kill(pid, signal_number);
            wait_until([&] { return live_processes_of_group(pid).empty(); });
            left = live_processes_of_group(pid);
            budget_left = free_budget_now(budget_file_, 1024);
        };
        const ProcessResult result = run_process(job);
        EXPECT_EQ(result.signal, signal_number);
        EXPECT_TRUE(left.empty()) << left.size() << " process(es) left after signal " << signal_number;
        EXPECT_EQ(budget_left, 1024u) << "the share given back";
        EXPECT_TRUE(spool_files().empty()) << "left in TMPDIR after signal " << signal_number;
    }
}

TEST_F(PageAccounting, EncryptedDocuments) {
    const std::string plain = file("plain.pdf", flat_pdf(2, 2));
    const std::string locked = dir_.path() + "/user-password.pdf";
    const std::string owner_only = dir_.path() + "/owner-password.pdf";
    const std::string encrypt = "qpdf --encrypt ";
    ASSERT_EQ(std::system((encrypt + "secret-user secret-owner 256 -- " + plain + " " + locked).c_str()), 0);
    ASSERT_EQ(std::system((encrypt + "'' secret-owner 256 -- " + plain + " " + owner_only).c_str()), 0);

    const ProcessResult result = print(locked, "2");
    EXPECT_EQ(result.err, "WARNING: page count unknown: the document is encrypted with a password; "
                          "counted as one page per copy\nPAGE: 1 2\n");
    EXPECT_EQ(result.err.find("secret"), std::string::npos);
    EXPECT_EQ(print(owner_only, "2").err, "PAGE: 1 4\n");
}

// The server's count budget, 64 MiB here. A document of 17 MiB needs more
// than the floor: under a ceiling of 32 MiB its count reserves 32 MiB, so two
// such counts fit and a third waits. Counts that hold their shares for as
// long as a test needs are processes of the test's own that take them as a
// count does.
class CountBudget : public PageAccounting {
protected:
    CountBudget() {
        env_ = {{"QVPDF_COUNT_MEMORY_MIB", "32"}, {"QVPDF_COUNT_BUDGET_MIB", "64"}, {"QVPDF_COUNT_SECONDS", "60"}};
    }
    void SetUp() override {
        // The sanitizers' floor is the former ceiling: a document that
        // reserves would be larger than 170 MiB. The shares themselves are
        // tested under the sanitizers too (count_budget_tests).
        if (reservation_floor_mib > 96) GTEST_SKIP() << "small documents do not reserve under the sanitizers";
    }
    // Three pages and a stream of 17 MiB that no page uses.
    std::string large_document() {
        const std::string padded = pdf_of({"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>",
                                     "<< /Length " + std::to_string(17 << 20) + " >>\nstream\n" +
                                         std::string(17 << 20, 'x') + "\nendstream"});
        return file("large.pdf", padded);
    }
};

TEST_F(CountBudget, TheThirdCountWaitsUntilAShareIsGivenBack) {
    const std::string large = large_document();
    BudgetHolder first(budget_file_, 32, 64);
    // One share beside another: counted at once.
    EXPECT_EQ(print(large, "2").err, "PAGE: 1 6\n");
    BudgetHolder second(budget_file_, 32, 64);
    bool waited = false;
    std::uint64_t free_while_waiting = 64;
    ProcessOptions job;
    job.args = {filter, "17", "alice", "report", "2", "", large};
    job.env = {{"PPD", ppd}, {budget_variable, budget_file_}};
    job.env.insert(job.env.end(), env_.begin(), env_.end());
    job.while_running = [&](int, int) {
        waited = wait_until([&] { return someone_waits_for(budget_file_); });
        free_while_waiting = free_budget_now(budget_file_, 64);
        // Killed as the out-of-memory killer kills: its share is free at
        // once, and the waiting count takes it.
        first.kill_9();
    };
    const ProcessResult result = run_process(job);
    EXPECT_TRUE(waited) << "the third count waits for the budget";
    EXPECT_EQ(free_while_waiting, 0u) << "a waiting count holds no part of the budget";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "PAGE: 1 6\n");
}

TEST_F(CountBudget, ACountThatWaitsPastItsTimeCeilingFallsBack) {
    const std::string large = large_document();
    const BudgetHolder whole(budget_file_, 64, 64);
    env_.back() = {"QVPDF_COUNT_SECONDS", "1"};
    EXPECT_EQ(print(large, "2").err,
              "WARNING: page count unknown: counting waited its time ceiling of 1 s for its share of the count "
              "budget of 64 MiB (QVPDF_COUNT_BUDGET_MIB); counted as one page per copy\nPAGE: 1 2\n");
}

// A small document counts at once, whoever holds the budget, with the floor
// as its ceiling.
TEST_F(CountBudget, SmallDocumentsNeverWait) {
    const BudgetHolder whole(budget_file_, 64, 64);
    env_ = {{"QVPDF_COUNT_BUDGET_MIB", "64"}, {"QVPDF_COUNT_SECONDS", "60"}};
#ifdef QVPDF_SANITIZED
    env_.back().second = "900";
#endif
    EXPECT_EQ(print(file("three.pdf", flat_pdf(3, 3)), "2").err, "PAGE: 1 6\n");
    // The page tree in an object stream that inflates to 256 MiB; on
    // libqpdf 12 it may read as damage (see above). Under the sanitizers the
    // floor is the former ceiling, which it may fit in.
#ifndef QVPDF_SANITIZED
    const std::string err = print(file("inflating.pdf", object_stream_pdf(256 << 20, 0)), "2").err;
    EXPECT_TRUE(std::regex_match(err, std::regex("WARNING: page count unknown: (counting reached its memory "
                                                 "ceiling of " + std::to_string(reservation_floor_mib) +
                                                 " MiB|the document is a damaged PDF); counted as one page per "
                                                 "copy\nPAGE: 1 2\n")))
        << err;
#endif
}

// Without its lock file the budget cannot hold; the count still does, under
// its own ceiling, and the job log says so.
TEST_F(CountBudget, WithoutItsFileTheCountKeepsItsCeiling) {
    env_.emplace_back(budget_variable, dir_.path() + "/no-such-folder/count-budget");
    EXPECT_EQ(print(large_document(), "2").err,
              "WARNING: the count budget file " + dir_.path() +
                  "/no-such-folder/count-budget cannot be opened (No such file or directory); counting without "
                  "the budget\nPAGE: 1 6\n");
}

}  // namespace
