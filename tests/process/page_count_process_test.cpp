// The filter counts the pages it prints for the scheduler's accounting, and
// sends every document unchanged, whether it can count it or not.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "budget_holder.h"
#include "budget/count_budget.h"
#include "pdf_generator.h"
#include "process_runner.h"

namespace {

void write_file(const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

// The lines of a job log without its DEBUG lines, and how many those were.
std::string without_debug(const std::string& log, int* debug_lines = nullptr) {
    std::istringstream lines(log);
    std::string kept;
    int debug = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("DEBUG: ", 0) == 0) {
            ++debug;
            continue;
        }
        kept += line + "\n";
    }
    if (debug_lines != nullptr) *debug_lines = debug;
    return kept;
}

// The pages a job log's "PAGE: 1 N" line charges; -1 without one.
long long charged_pages(const std::string& log) {
    std::smatch page;
    if (!std::regex_search(log, page, std::regex("PAGE: 1 ([0-9]+)\n$"))) return -1;
    return std::stoll(page[1]);
}

// The output of a shell command line.
std::string output_of(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    pclose(pipe);
    return output;
}

// The pages Ghostscript draws of the document at `path`: each page it puts
// out on its null device prints one line on standard output. The null
// device draws nothing, so this is quicker than the bbox device (which
// rasterizes each page to find its box: 1.2 s against 0.7 s for a portfolio
// of 200 pages on gs 10.0), and the count is of the pages put out
// (EndPage's reason 0), not of lines picked out of gs's own messages on
// standard error. Both count the same on every generated document tried.
long long pages_the_renderer_draws(const std::string& path) {
    const std::string output = output_of(
        "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage "
        "-c '<< /EndPage { exch pop 0 eq dup { (drawn\\n) print flush } if } >> setpagedevice' -f '" +
        path + "' 2>/dev/null </dev/null");
    long long drawn = 0;
    for (std::size_t at = output.find("drawn\n"); at != std::string::npos; at = output.find("drawn\n", at + 1)) {
        ++drawn;
    }
    return drawn;
}

// `path` as a PostScript string.
std::string postscript_string(const std::string& path) {
    std::string quoted = "(";
    for (const char c : path) {
        if (c == '(' || c == ')' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + ")";
}

// The pages Ghostscript draws of each document at `paths` in one run of gs,
// on the null device as pages_the_renderer_draws counts them, each read as
// a PDF (`runpdf`) wherever its header is, as a printer's PDF interpreter
// reads what follows `ENTER LANGUAGE=PDF` (gs's own reading of a file
// takes it for PostScript where junk fills its first 1024 bytes). A line
// before each document and one after the last tell them apart. Documents
// after which gs did not go on are left out; the pages it drew of the one
// it stopped in are `partial`.
std::vector<long long> drawn_in_one_run(const std::vector<std::string>& paths, long long& partial) {
    std::string command =
        "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage "
        "-c '<< /EndPage { exch pop 0 eq dup { (drawn\\n) print flush } if } >> setpagedevice'";
    const std::string next = " -c '(next\\n) print flush'";
    for (const std::string& path : paths) {
        command += " --permit-file-read='" + path + "'" + next + " -c '" + postscript_string(path) + " (r) file runpdf'";
    }
    const std::string output = output_of(command + next + " 2>/dev/null </dev/null");
    std::vector<long long> drawn;
    std::istringstream lines(output);
    long long pages = -1;  // none before the first document's line
    for (std::string line; std::getline(lines, line);) {
        if (line == "next") {
            if (pages >= 0) drawn.push_back(pages);
            pages = 0;
        } else if (line == "drawn" && pages >= 0) {
            ++pages;
        }
    }
    partial = std::max(pages, 0LL);
    return drawn;
}

// The pages Ghostscript draws of each document at `paths`, from one run of
// gs over them all: gs's start-up (0.13 s of CPU) is most of what drawing a
// small document takes (0.2 s), so this costs a fifth as much for many
// small ones; the counts are the same as one run for each on every
// generated document tried (400 seeds, and 400 more of the damage that
// shows only while drawing and of late headers). A document after which gs
// did not go on is counted again on its own, and so are those after it.
std::vector<long long> pages_the_renderer_draws_each(const std::vector<std::string>& paths) {
    long long partial = 0;
    std::vector<long long> drawn = drawn_in_one_run(paths, partial);
    while (drawn.size() < paths.size()) {
        const std::vector<long long> alone = drawn_in_one_run({paths[drawn.size()]}, partial);
        drawn.push_back(alone.empty() ? partial : alone[0]);
    }
    return drawn;
}

// The renderer the filter runs, as the PATH finds it here.
std::string installed_renderer() {
    std::string path = output_of("command -v gs");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

// A gs of the test's own in `bin`, which notes each run as a folder named
// by its process id in `runs` (the renderer may write no file) and then
// runs `then`.
void write_renderer(const std::string& bin, const std::string& runs, const std::string& then) {
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(runs);
    write_file(bin + "/gs", "#!/bin/sh\nmkdir '" + runs + "'/$$\n" + then + "\n");
    std::filesystem::permissions(bin + "/gs", std::filesystem::perms::owner_all);
}

// The process ids of the runs noted in `runs`.
std::vector<std::string> renderer_runs(const std::string& runs) {
    std::vector<std::string> pids;
    for (const auto& entry : std::filesystem::directory_iterator(runs)) pids.push_back(entry.path().filename());
    return pids;
}

// A whole number from the environment, or `otherwise`.
unsigned setting_or(const char* variable, unsigned otherwise) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : otherwise;
}

class PageAccounting : public testing::Test {
protected:
    // Runs a job of `copies` on the document at `path` (on standard input
    // when `by_stdin`) and checks that it went out unchanged.
    ProcessResult print(const std::string& path, const std::string& copies, const std::string& options = "",
                        bool by_stdin = false) {
        ProcessResult result = run_job(path, copies, options, by_stdin);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(framed_document(result.out) == read_file(path)) << path << ": document changed";
        return result;
    }
    // The filter's run on the document, whatever comes of it.
    ProcessResult run_job(const std::string& path, const std::string& copies, const std::string& options = "",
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
        return run_process(job);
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
    // Deeper than a recursive walk could go on a thread's stack (where the
    // renderer gives up on it, the walk's count stands).
    const std::string deep = print(file("deep.pdf", deep_pdf(50000)), "3").err;
    EXPECT_EQ(charged_pages(deep), 3) << deep;
}

// Every document goes to the renderer, a PDF header or not; one it draws
// no page of is one it cannot finish, charged one page per copy with the
// walk's reason beside its own.
TEST_F(PageAccounting, UncountableDocumentsPrintAsOnePagePerCopy) {
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    const Case cases[] = {
        {"text.txt", "Quarterly report\nnot a PDF at all\n", "the document has no PDF header (%PDF-) in its first 1024 bytes"},
        {"empty.pdf", "", "the document has no PDF header (%PDF-) in its first 1024 bytes"},
        {"no-objects.pdf", "%PDF-1.4\nnothing here\n", "the document is a damaged PDF"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = print(file(c.name, c.content), "3");
        int debug_lines = 0;
        EXPECT_EQ(without_debug(result.err, &debug_lines),
                  std::string("WARNING: job 17: the renderer gs (package ghostscript) draws no page of it; the page "
                              "tree's walk: ") +
                      c.reason + "; charged one page per copy (QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 3\n")
            << c.name;
        EXPECT_EQ(debug_lines, 1) << c.name;
    }
}

// Each node is read once, however often the tree lists it; each page
// counts as often as it is listed.
TEST_F(PageAccounting, EveryListingCountsWithoutCopies) {
    // The walk's count: gs would take the whole time ceiling over so many
    // listings of one node (its time grows with their square).
    env_ = {{"QVPDF_COUNT_RENDERER", "off"}};
    EXPECT_EQ(charged_pages(print(file("references.pdf", many_references_pdf(200000)), "1").err), 200000);
    env_.clear();
    // gs draws one page of it (it reads the second listing of a node as a
    // loop): the walk's count stands.
    const std::string doubling = file("doubling.pdf", doubling_pdf(40));
    EXPECT_EQ(without_debug(print(doubling, "1").err), "PAGE: 1 2147483647\n");
    EXPECT_EQ(without_debug(print(doubling, "2", "page-ranges=3-7").err), "PAGE: 1 10\n");
    // A tree read whole and found empty is drawn as no page: what the
    // renderer cannot finish.
    const std::string empty = pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    EXPECT_EQ(without_debug(print(file("empty-tree.pdf", empty), "2").err),
              "WARNING: job 17: the renderer gs (package ghostscript) draws no page of it; charged one page per copy "
              "(QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 2\n");
}

// A document without a page tree at all, which the renderer cannot count
// either, counts as its root claims, or one page a copy.
TEST_F(PageAccounting, OnlyADocumentWithoutAPageTreeIsDamaged) {
    struct Case {
        const char* name;
        std::string content;
        const char* counted;
    };
    const Case cases[] = {
        {"no-tree.pdf", pdf_of({"<< /Type /Catalog /Pages 9 0 R >>"}),
         "charged one page per copy (QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 2\n"},
        {"tree-not-a-node.pdf", pdf_of({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 4 >>"}),
         "charged the 4 pages the page tree's root claims (QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 8\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(without_debug(print(file(c.name, c.content), "2").err),
                  std::string("WARNING: job 17: the renderer gs (package ghostscript) draws no page of it; the page "
                              "tree's walk: the document is a damaged PDF; ") +
                      c.counted)
            << c.name;
    }
}

// A damaged document is counted as the renderer counts it, and never below
// what its page tree holds, whatever it claims. Each document holds 500
// real pages, claims 1, and has one defect.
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
        const std::string path = file(c.name, c.content);
        const std::string err = print(path, "2").err;
        EXPECT_NE(err.find("WARNING: "), std::string::npos) << c.name << ": " << err;
        // The loop with a cross-reference to mend is the one row where the
        // libraries differ: libqpdf 11 mends it and the walk reads the 500
        // pages; libqpdf 12 gives up while it mends, and Ghostscript 10.05
        // draws none of it. It is charged never below what the renderer
        // draws, and one page per copy.
        const bool loop = std::string(c.name) == "loop-to-root.pdf";
        if (loop && err.find("draws no page of it") != std::string::npos) {
            EXPECT_GE(charged_pages(err), 2 * std::max(pages_the_renderer_draws(path), 1LL)) << c.name << ": " << err;
            continue;
        }
        EXPECT_GE(charged_pages(err), 2 * pages) << c.name << ": " << err;
    }
}

// The administrator's ceilings hold whatever the document; a job's options
// cannot raise them. A count cut short goes to the renderer.
TEST_F(PageAccounting, CeilingsCutTheCountShort) {
    // Under the sanitizers an allocation past the ceiling ends the counting
    // child, and libqpdf 12 gives up on such a stream before the ceiling:
    // either reads as damage.
    const std::string memory = "(counting reached its memory ceiling of 128 MiB|the document is a damaged PDF)";
    env_ = {{"QVPDF_COUNT_MEMORY_MIB", "128"}, {"QVPDF_COUNT_SECONDS", "30"}};
    const std::string raise = "QVPDF_COUNT_MEMORY_MIB=4096 QVPDF_COUNT_SECONDS=600";
    // The page tree of one page in an object stream that inflates to
    // 256 MiB; the renderer reads no more of it than it needs.
    const std::string whole_tree = file("whole-tree-in-stream.pdf", object_stream_pdf(256 << 20, 0));
    const std::string below_root = file("below-root-in-stream.pdf", object_stream_pdf(256 << 20, 7));
    // A damaged reading is charged at least what the root claims: the 7
    // pages of the tree below the root.
    const std::string renderer_counts = "; counted as the renderer counts: 1 page\nPAGE: 1 2\n";
    const std::string claim_counts =
        "the document is a damaged PDF; counted the 7 pages the document claims, more than the renderer counts\n"
        "PAGE: 1 14\n";
    for (const std::string& options : {std::string(), raise}) {
        for (const std::string& path : {whole_tree, below_root}) {
            const std::string err = without_debug(print(path, "2", options).err);
            const std::string expected = "WARNING: (" + memory + renderer_counts +
                                         (path == below_root ? "|" + claim_counts : "") + ")";
            EXPECT_TRUE(std::regex_match(err, std::regex(expected))) << path << ": " << err;
        }
    }

    // A node of 8,000,000 kids takes seconds to read: the walk stops at the
    // time ceiling, wherever it was (or, on a machine fast enough, reads it
    // all). Without the renderer, the count is the largest of what it read,
    // the 7 pages the document claims and the one page object in the file.
    env_ = {{"QVPDF_COUNT_SECONDS", "1"}, {"PATH", "/nonexistent"}};
    std::string kids;
    for (int i = 0; i < 8'000'000; ++i) kids += "4 0 R ";
    const std::string slow =
        file("slow.pdf", root_above_pdf(7, "<< /Type /Pages /Kids [" + kids + "] >>",
                                        {"<< /Type /Page /MediaBox [0 0 595 842] >>"}));
    const std::string err = without_debug(print(slow, "3", raise).err);
    // A machine fast enough reads it whole in time.
    if (err == "PAGE: 1 24000000\n") return;
    std::smatch counted;
    ASSERT_TRUE(std::regex_match(err, counted,
                                 std::regex("WARNING: job 17: the renderer gs \\(package ghostscript\\) is not "
                                            "installed; the page tree's walk: counting reached its time ceiling "
                                            "of 1 s; charged the ([0-9]+) pages (the page tree's walk read|the "
                                            "page tree's root claims) \\(QVPDF_COUNT_UNFINISHED=charge\\)\n"
                                            "PAGE: 1 ([0-9]+)\n")))
        << err;
    const long long known = std::stoll(counted[1]);
    // The ceiling may come as the walk reads the last kid: then it read them all.
    EXPECT_TRUE(counted[2] == "the page tree's root claims" ? known == 7 : known >= 7 && known <= 8'000'000) << err;
    EXPECT_EQ(std::stoll(counted[3]), 3 * known);
}

// At the lowest memory ceiling both readers still count: a damaged
// document as the renderer counts it, and a clean one of 300,000 pages
// (31 MB) that the walk may not finish in time at least as its root claims.
TEST_F(PageAccounting, TheLowestCeilingStillCounts) {
    env_ = {{"QVPDF_COUNT_MEMORY_MIB", "128"}, {"QVPDF_COUNT_SECONDS", "5"}};
    std::string missing_kid = flat_pdf(5, 5);
    missing_kid.replace(missing_kid.find("] /Count"), 1, "9 0 R]");
    EXPECT_EQ(without_debug(print(file("missing-kid.pdf", missing_kid), "2").err),
              "WARNING: the document is a damaged PDF; counted as the renderer counts: 5 pages\nPAGE: 1 10\n");
    // Under the sanitizers libqpdf needs several times the memory.
#ifndef QVPDF_SANITIZED
    const std::string err = print(file("large.pdf", flat_pdf(300000, 300000)), "1").err;
    EXPECT_EQ(charged_pages(err), 300000) << err;
#endif
}

// Each crafted document holds 20 pages that the renderer draws, and is
// charged at least that many per copy, within the ceilings: stream data
// that reads as objects, objects that do not start a line, an object number
// past 32 bits, a stream of a million catalog-like bytes (linear in the
// document), a damaged document larger than the memory ceiling (no copy of
// it is made), a valid one whose tree sits before a huge compressed tail,
// and a clean one whose pages say they are neither page nor tree node and
// have empty /Kids (the renderer draws each as a page).
TEST_F(PageAccounting, CraftedDocumentsCountAsTheRendererCounts) {
    constexpr int pages = 20;
    const std::vector<PdfObject> paged = paged_objects(pages);
    const PdfObject fake_tree =
        stream_object(100, "q\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n1 0 obj << /Type /Catalog "
                           "/Pages 2 0 R >> endobj\nQ\n");
    std::string catalog_lines;
    while (catalog_lines.size() < (1u << 20)) catalog_lines += "/Type /Catalog\n";
    const std::vector<std::pair<std::string, std::string>> small_ceiling = {{"QVPDF_COUNT_MEMORY_MIB", "32"}};
    std::vector<PdfObject> unknown_kind = paged;
    for (PdfObject& object : unknown_kind) {
        if (const std::size_t at = object.body.find("/Type /Page /"); at != std::string::npos) {
            object.body.replace(at, 13, "/Type /Leaf /Kids [] /");
        }
    }
    const struct {
        const char* name;
        std::string content;
        std::vector<std::pair<std::string, std::string>> env;
        bool by_stdin;
    } cases[] = {
        {"objects-in-stream-no-table.pdf", crafted_pdf(with(paged, {fake_tree}), CrossReference::none), {}, false},
        {"objects-in-stream-wrong-startxref.pdf",
         crafted_pdf(with(paged, {fake_tree}), CrossReference::wrong_startxref), {}, true},
        {"objects-not-starting-a-line.pdf", crafted_pdf(paged, CrossReference::none, " "), {}, false},
        {"huge-object-number.pdf",
         crafted_pdf(with(paged, {stream_object(100, "4000000000 0 obj\n")}), CrossReference::none), {}, false},
        {"catalog-lines.pdf", crafted_pdf(with(paged, {stream_object(100, catalog_lines)}), CrossReference::none),
         {}, false},
        {"large-damaged.pdf",
         crafted_pdf(with(paged, {stream_object(100, random_bytes(48u << 20, 36))}), CrossReference::none),
         small_ceiling, true},
        {"tree-before-huge-tail.pdf", paged_object_stream_pdf(pages, 256u << 20), {{"QVPDF_COUNT_MEMORY_MIB", "128"}},
         false},
        {"pages-of-unknown-kind.pdf", crafted_pdf(unknown_kind, CrossReference::table), {}, false},
    };
    const auto base_env = env_;
    for (const auto& c : cases) {
        env_ = base_env;
        env_.insert(env_.end(), c.env.begin(), c.env.end());
        const std::string path = file(c.name, c.content);
        const long long drawn = pages_the_renderer_draws(path);
        EXPECT_EQ(drawn, pages) << c.name << ": the renderer draws what the document holds";
        const std::string err = print(path, "2", "", c.by_stdin).err;
        EXPECT_GE(charged_pages(err), 2 * drawn) << c.name << ": " << err;
        EXPECT_NE(err.find("counted as the renderer counts"), std::string::npos) << c.name << ": " << err;
    }
}

// Valid-looking documents that libqpdf and Ghostscript read differently,
// found by the differential test below or by hand, none with a warning of
// `qpdf --check`: each is charged at least what Ghostscript draws times the
// copies (a claimed /Count that no reader finds never raises it, so the
// lying node is charged exactly what both draw). The pages gs 10.0 draws
// are in the comments.
TEST_F(PageAccounting, ValidLookingDocumentsCountAsTheRendererDraws) {
    const struct {
        const char* name;
        std::string content;
        long long exactly;  // per copy, where the two readers agree; else 0
    } cases[] = {
        // 700 bytes before %PDF-: libqpdf counts offsets from the header
        // and finds the 1-page tree, gs counts them from the file's start
        // and draws the 10-page tree (and table) there.
        {"header-after-700-bytes.pdf", shifted_header_pdf(700, 1, 10), 0},
        // The catalog points to `2 1 R`, defined in the first section over
        // 1 page; an update defines `2 0 obj` over 200: libqpdf follows the
        // generation, gs the newest object (200).
        {"stale-generation.pdf", stale_generation_pdf(1, 200), 0},
        // A cover of 1 page with a /Collection of 20 PDFs of 10 pages: gs
        // draws the embedded documents in place of the cover (200).
        {"portfolio.pdf", portfolio_pdf(1, 20, 10), 0},
        // gs 10.0 follows no table's /Prev to a cross-reference stream,
        // reads no object stream of a hybrid section behind /Prev, and
        // takes no offsets from a header past byte 0: it rebuilds the
        // cross-reference from the objects it finds, where the root in the
        // first section's object stream (3 pages) wins over the update's
        // (2 pages), which libqpdf reads.
        {"table-after-stream.pdf", older_root_in_object_stream_pdf(XrefForm::stream, XrefForm::table), 0},
        {"hybrid-after-hybrid.pdf", older_root_in_object_stream_pdf(XrefForm::hybrid, XrefForm::hybrid), 0},
        {"streams-after-300-bytes.pdf", older_root_in_object_stream_pdf(XrefForm::stream, XrefForm::stream, 300), 0},
        // 3 pages below an inner node that claims 1000: both count 3.
        {"inner-count-lies.pdf", lying_inner_count_pdf(3, 1000), 3},
        // /Title (trailer) in the document information: gs 10.0 stops
        // reading the dictionary there, rebuilds the cross-reference by
        // scanning and takes the last root in the file, unlisted, which
        // lists each of the 50 pages twice (100); libqpdf reads 50.
        {"trailer-in-a-string.pdf", trailer_in_string_pdf(50), 0},
        // A hybrid file whose table marks the root free with that second
        // root's offset in its next-free field, and whose /XRefStm lists
        // the first: libqpdf reads 50, gs takes the offset and draws 100.
        {"free-entry-with-an-offset.pdf", hybrid_free_offset_pdf(50), 0},
        // The same table and stream over 1 page, the second root over it
        // and 49 pages listed nowhere, and the first page's contents 7
        // bytes from their entry (6.5 KB): gs's page information finds 1
        // page, as libqpdf reads it; drawing the first page makes gs
        // rebuild the cross-reference, and it draws 50.
        {"pages-found-by-drawing.pdf", pages_found_by_drawing_pdf(1, 49, -7), 0},
        // A 1-page cover of a 500-page PDF and a PDF of no pages (500); and
        // of a 10-page PDF and a text file (10).
        {"portfolio-with-a-pageless-member.pdf",
         portfolio_of(1, {{"report.pdf", crafted_pdf(paged_objects(500), CrossReference::table), "application/pdf"},
                          {"blank.pdf", pageless_pdf(), "application/pdf"}}),
         0},
        {"portfolio-with-a-text-member.pdf",
         portfolio_of(1, {{"report.pdf", crafted_pdf(paged_objects(10), CrossReference::table), "application/pdf"},
                          {"notes.txt", "Quarterly report\n", "text/plain"}}),
         0},
        // The trailer word behind an array of 60,000 zeros, which gs parses
        // in a time that grows with its square (about a second here), well
        // within the default ceiling of 180 s: 100.
        {"trailer-behind-a-long-array.pdf", trailer_in_string_pdf(50, 60000), 0},
    };
    for (const auto& c : cases) {
        const std::string path = file(c.name, c.content);
        const long long drawn = pages_the_renderer_draws(path);
        EXPECT_GE(drawn, 1) << c.name << ": the renderer draws it";
        const long long charged = charged_pages(print(path, "2").err);
        EXPECT_GE(charged, 2 * drawn) << c.name << ": the renderer draws " << drawn;
        if (c.exactly > 0) {
            EXPECT_EQ(drawn, c.exactly) << c.name;
            EXPECT_EQ(charged, 2 * c.exactly) << c.name;
        }
    }
    // Pages that only drawing finds are counted by drawing: under the stop
    // rule too the document is sent, counted in full (the warning says only
    // that the readers differ).
    env_ = {{"QVPDF_COUNT_UNFINISHED", "stop"}};
    const std::string path = file("pages-found-by-drawing.pdf", pages_found_by_drawing_pdf(1, 49, -7));
    const ProcessResult stopped = print(path, "3");
    EXPECT_EQ(charged_pages(stopped.err), 3 * pages_the_renderer_draws(path)) << stopped.err;
    EXPECT_EQ(stopped.err.find("QVPDF_COUNT_UNFINISHED"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.out.find("%PDF-"), std::string::npos) << "not sent: " << stopped.err;
}

// A flat document of 40,000 pages cut just before its cross-reference
// table and trailer, where libqpdf finds no trailer dictionary: Ghostscript
// rebuilds the cross-reference and draws every page, and so many are
// charged at least.
TEST_F(PageAccounting, ADocumentCutBeforeItsCrossReferenceCountsEveryPage) {
    constexpr long long pages = 40000;
    // Ghostscript's count of the mended flat tree takes minutes: whether it
    // finishes or not, the charge holds (10 s spare the test the default
    // minute, and the sanitizers' longer one).
    env_ = {{"QVPDF_COUNT_SECONDS", "10"}};
    const std::string err = print(file("cut-before-xref.pdf", cut_before_xref_pdf(pages)), "2").err;
    EXPECT_GE(charged_pages(err), 2 * pages) << err;
}

// A document that gs cannot read within its ceiling: 50 pages, with an
// array of 2,000,000 zeros in its document information, which gs parses in
// a time that grows with its square (about 30 s for 400,000 here, so hours
// for these: no machine finishes in 2 s), before the trailer word that
// makes it rebuild the cross-reference and find a root of 100 pages that
// libqpdf, which reads the 50 at once, never sees. Under
// QVPDF_COUNT_UNFINISHED=stop nothing goes out and the job fails; under
// charge it goes out whole, with a warning.
TEST_F(PageAccounting, ADocumentTheRendererCannotFinishFollowsTheRule) {
    const std::string path = file("slow-for-the-renderer.pdf", trailer_in_string_pdf(50, 2'000'000));
    const std::vector<std::pair<std::string, std::string>> slow = {{"QVPDF_COUNT_SECONDS", "2"}};

    ProcessOptions job;
    job.args = {filter, "17", "alice", "report", "2", "", path};
    job.env = {{"PPD", ppd}, {budget_variable, budget_file_}, {"QVPDF_COUNT_UNFINISHED", "stop"}};
    job.env.insert(job.env.end(), slow.begin(), slow.end());
    const ProcessResult stopped = run_process(job);
    EXPECT_TRUE(stopped.exited && stopped.status != 0) << stopped.err;
    EXPECT_TRUE(std::regex_search(stopped.err, std::regex("(^|\n)ERROR: [^\n]+\n"))) << stopped.err;
    EXPECT_EQ(stopped.out.find("%PDF-"), std::string::npos) << "the document went out";

    env_ = slow;
    env_.emplace_back("QVPDF_COUNT_UNFINISHED", "charge");
    const std::string charged = print(path, "2").err;  // sent whole
    EXPECT_TRUE(std::regex_search(charged, std::regex("(^|\n)WARNING: [^\n]+\n"))) << charged;
    EXPECT_GE(charged_pages(charged), 2 * 50) << charged;
}

// A document whose header comes after its first 1024 bytes, which a
// printer told to read PDF finds: libqpdf reads no PDF in it, gs draws its
// 20 pages, and it is charged them for each copy under either rule (sent
// under stop). One the renderer cannot finish is not sent under stop.
TEST_F(PageAccounting, ALateHeaderIsDrawnAndChargedUnderEitherRule) {
    const std::string path = file("late-header.pdf", late_header_pdf(20, 2000));
    for (const char* rule : {"charge", "stop"}) {
        env_ = {{"QVPDF_COUNT_UNFINISHED", rule}};
        const std::string err = print(path, "3").err;  // sent whole
        EXPECT_EQ(charged_pages(err), 60) << rule << ": " << err;
    }

    std::string late_and_slow(2000, 'x');
    late_and_slow += trailer_in_string_pdf(50, 2'000'000);
    env_ = {{"QVPDF_COUNT_UNFINISHED", "stop"}, {"QVPDF_COUNT_SECONDS", "2"}};
    const ProcessResult stopped = run_job(file("late-and-slow.pdf", late_and_slow), "2", "", false);
    EXPECT_NE(stopped.status, 0) << stopped.err;
    EXPECT_EQ(stopped.out, "") << "no byte of the job goes out";
}

// An honest text document of 1,000 pages is drawn to the end under the
// default ceilings, and under stop it is sent and charged exactly.
TEST_F(PageAccounting, ATextDocumentOfAThousandPagesIsSentUnderStop) {
    const std::string path = file("text-1000.pdf", text_pdf(1000));
    env_ = {{"QVPDF_COUNT_UNFINISHED", "stop"}};
    EXPECT_EQ(print(path, "2").err, "PAGE: 1 2000\n");  // sent whole
}

// Valid documents with structural defects made at random (a fixed seed; more
// cases with QVPDF_MUTANTS, another seed with QVPDF_MUTANT_SEED): none is
// charged fewer pages than the renderer draws.
TEST_F(PageAccounting, MutantsAreNeverChargedBelowTheRenderer) {
    const std::string valid = crafted_pdf(paged_objects(6), CrossReference::table);
    const unsigned cases = setting_or("QVPDF_MUTANTS", 12);
    const unsigned seed = setting_or("QVPDF_MUTANT_SEED", 36);
    for (unsigned i = 0; i < cases; ++i) {
        const std::string path = file("mutant.pdf", mutant_of(valid, seed + i));
        const std::string err = print(path, "2").err;
        const long long drawn = pages_the_renderer_draws(path);
        // QVPDF_MUTANTS=1 QVPDF_MUTANT_SEED=<seed> makes that document again.
        EXPECT_GE(charged_pages(err), 2 * drawn) << "seed " << seed + i << ": " << err;
    }
}

// Valid-looking documents whose structure a seed chooses (generated_pdf:
// incremental updates, freed and reused numbers, generations, object and
// cross-reference streams, hybrid files, linearization, collections with
// members of no page and no PDF, bytes before the header, inherited
// attributes, shared and lying nodes, a trailer word in a string, a second
// root only a scanning reader finds, free entries carrying its offset, long
// arrays, files cut before their last cross-reference, damage that shows
// only while drawing, headers after the first 1024 bytes): none is charged
// fewer pages than Ghostscript draws. A fixed seed here;
// QVPDF_DIFFERENTIAL=N runs N documents, QVPDF_DIFFERENTIAL_SEED=S from
// another seed, as `scripts/fuzz N differential` does; the run ends with a
// tally of the documents and failures of each kind.
// QVPDF_DIFFERENTIAL_RULE=stop runs them under the rule that holds back a
// document whose count did not finish: one held back (nothing sent, the job
// failed) is tallied, not a failure.
TEST_F(PageAccounting, GeneratedDocumentsAreNeverChargedBelowTheRenderer) {
    const unsigned cases = setting_or("QVPDF_DIFFERENTIAL", 16);
    const unsigned seed = setting_or("QVPDF_DIFFERENTIAL_SEED", 44);
    const char* const rule = std::getenv("QVPDF_DIFFERENTIAL_RULE");
    const bool stop = rule != nullptr && std::string(rule) == "stop";
    if (rule != nullptr) env_.emplace_back("QVPDF_COUNT_UNFINISHED", rule);
    constexpr unsigned batch = 50;  // drawn by one run of gs
    std::map<std::string, std::pair<unsigned, unsigned>> tally;  // kind: documents, failures
    for (unsigned first = 0; first < cases; first += batch) {
        std::vector<GeneratedPdf> documents;
        std::vector<std::string> paths;
        for (unsigned i = first; i < std::min(cases, first + batch); ++i) {
            documents.push_back(generated_pdf(seed + i));
            paths.push_back(file("generated-" + std::to_string(i - first) + ".pdf", documents.back().bytes));
        }
        const std::vector<long long> drawn = pages_the_renderer_draws_each(paths);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const ProcessResult job = run_job(paths[i], "2");
            const std::string& err = job.err;
            const bool held_back = job.status != 0 && job.out.empty();
            // A PJL job header before the PDF holds the universal exit, which
            // no document is sent with, under either rule.
            const bool holds_escape = err.find("holds the printer-language escape") != std::string::npos;
            EXPECT_TRUE(((stop || holds_escape) && held_back) ||
                        (job.status == 0 && framed_document(job.out) == read_file(paths[i])))
                << "seed " << seed + first + i << ": neither sent whole nor held back; " << err;
            const bool below = !held_back && charged_pages(err) < 2 * drawn[i];
            std::vector<std::string> kinds = documents[i].kinds;
            kinds.push_back("all");
            if (held_back) kinds.push_back("held back");
            for (const std::string& kind : kinds) {
                ++tally[kind].first;
                tally[kind].second += below ? 1 : 0;
            }
            // QVPDF_DIFFERENTIAL=1 QVPDF_DIFFERENTIAL_SEED=<seed> makes that
            // document again.
            EXPECT_FALSE(below) << "seed " << seed + first + i << " (" << documents[i].structure << "): drawn "
                                << drawn[i] << "; " << err;
        }
    }
    for (const auto& [kind, counts] : tally) {
        std::printf("differential tally: %s: %u documents, %u charged below what gs draws\n", kind.c_str(),
                    counts.first, counts.second);
    }
    std::fflush(stdout);
}

// The renderer counts every PDF, whatever its size, unless it is turned
// off; never a document that is no PDF. Without it a document is charged
// the most that any count found, naming the package.
TEST_F(PageAccounting, TheRendererCountsEveryPdf) {
    const std::string renderer = installed_renderer();
    ASSERT_FALSE(renderer.empty()) << "gs is not installed";
    const std::string bin = dir_.path() + "/bin";
    const std::string runs = dir_.path() + "/runs";
    write_renderer(bin, runs, "exec '" + renderer + "' \"$@\"");
    const std::string path = bin + ":" + std::getenv("PATH");
    const std::string clean = file("clean.pdf", flat_pdf(3, 3));
    // libqpdf counts offsets from the header and reads it clean; Ghostscript
    // counts them from the file's first byte.
    const std::string after_junk = file("after-junk.pdf", std::string(700, ' ') + flat_pdf(20, 20));
    struct Case {
        const char* what;
        std::string document;
        const char* renderer_switch;
        bool renderer_runs;
    };
    const Case cases[] = {
        {"a clean small document", clean, nullptr, true},
        {"the sample", sample_pdf, nullptr, true},
        {"a clean document of 3,000 pages", file("large.pdf", flat_pdf(3000, 3000)), nullptr, true},
        {"bytes before the header", after_junk, nullptr, true},
        {"the second reader turned off", clean, "off", false},
        {"no PDF", file("text.pdf", "Quarterly report\n"), nullptr, true},
    };
    for (const Case& c : cases) {
        env_ = {{"PATH", path}};
        if (c.renderer_switch != nullptr) env_.emplace_back("QVPDF_COUNT_RENDERER", c.renderer_switch);
        std::filesystem::remove_all(runs);
        std::filesystem::create_directories(runs);
        const std::string err = print(c.document, "2").err;
        EXPECT_EQ(renderer_runs(runs).size(), c.renderer_runs ? 1u : 0u) << c.what << ": " << err;
        // Only the document that is no PDF, which gs draws no page of, warns.
        EXPECT_EQ(err.find("WARNING") != std::string::npos, err.find("draws no page of it") != std::string::npos)
            << c.what << ": " << err;
    }

    env_ = {{"PATH", path}};
    std::string missing_kid = flat_pdf(5, 5);
    missing_kid.replace(missing_kid.find("] /Count"), 1, "9 0 R]");
    const std::string damaged = file("missing-kid.pdf", missing_kid);
    EXPECT_EQ(print(damaged, "2").err, "DEBUG: the renderer (gs) counted 5 pages\n"
                                       "WARNING: the document is a damaged PDF; counted as the renderer counts: "
                                       "5 pages\nPAGE: 1 10\n");

    env_ = {{"PATH", "/nonexistent"}};
    EXPECT_EQ(print(damaged, "2").err, "DEBUG: the renderer (gs) is not on the PATH\n"
                                       "WARNING: job 17: the renderer gs (package ghostscript) is not installed; "
                                       "the page tree's walk: the document is a damaged PDF; charged the 5 pages "
                                       "the page tree's walk read (QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 10\n");
    EXPECT_EQ(print(clean, "2").err, "DEBUG: the renderer (gs) is not on the PATH\n"
                                     "WARNING: job 17: the renderer gs (package ghostscript) is not installed; "
                                     "charged the 3 pages the page tree's walk counts "
                                     "(QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 6\n");
}

// A leftover QVPDF_COUNT_RENDERER_PAGES no longer chooses documents for the
// renderer: its 0 still turns it off, any other value is ignored, and
// either says so.
TEST_F(PageAccounting, ALeftoverRendererShareOnlyWarns) {
    const std::string renderer = installed_renderer();
    ASSERT_FALSE(renderer.empty()) << "gs is not installed";
    const std::string bin = dir_.path() + "/bin";
    const std::string runs = dir_.path() + "/runs";
    write_renderer(bin, runs, "exec '" + renderer + "' \"$@\"");
    const std::string twenty = file("twenty.pdf", flat_pdf(20, 20));
    for (const auto& [share, renderer_runs_too] : {std::pair{"0", false}, std::pair{"10", true}}) {
        env_ = {{"PATH", bin + ":" + std::getenv("PATH")}, {"QVPDF_COUNT_RENDERER_PAGES", share}};
        std::filesystem::remove_all(runs);
        std::filesystem::create_directories(runs);
        const std::string err = print(twenty, "2").err;
        EXPECT_EQ(renderer_runs(runs).size(), renderer_runs_too ? 1u : 0u) << share << ": " << err;
        EXPECT_TRUE(std::regex_search(err, std::regex("(^|\n)WARNING: QVPDF_COUNT_RENDERER_PAGES is no longer read")))
            << share << ": " << err;
        EXPECT_EQ(charged_pages(err), 40) << share << ": " << err;
    }
}

// A renderer that does not finish is stopped at its own time ceiling. The
// document is then charged the most any count found, or under the stop
// rule not sent at all: no byte of the job stream goes out, and the job
// fails so that it can be restarted once the ceiling is raised.
TEST_F(PageAccounting, RendererStoppedAtTheTimeCeiling) {
    const std::string bin = dir_.path() + "/bin";
    const std::string runs = dir_.path() + "/runs";
    write_renderer(bin, runs, "exec /bin/sleep 600");
    env_ = {{"PATH", bin}, {"QVPDF_COUNT_SECONDS", "1"}};
    std::string missing_kid = flat_pdf(5, 5);
    missing_kid.replace(missing_kid.find("] /Count"), 1, "9 0 R]");
    const std::string damaged = file("missing-kid.pdf", missing_kid);
    EXPECT_EQ(print(damaged, "2").err,
              "DEBUG: the renderer (gs) was stopped at the time ceiling, having drawn 0 pages\n"
              "WARNING: job 17: the renderer gs (package ghostscript) reached its time ceiling of 1 s "
              "(QVPDF_COUNT_SECONDS); the page tree's walk: the document is a damaged PDF; charged the 5 pages the "
              "page tree's walk read (QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 10\n");
    const std::vector<std::string> pids = renderer_runs(runs);
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pids[0])) << "the renderer outlived its count";

    env_.emplace_back("QVPDF_COUNT_UNFINISHED", "stop");
    for (const bool by_stdin : {false, true}) {
        const ProcessResult stopped = run_job(damaged, "2", "", by_stdin);
        EXPECT_NE(stopped.status, 0);
        EXPECT_EQ(stopped.out, "") << "no byte of the job goes out";
        EXPECT_EQ(stopped.err,
                  "DEBUG: the renderer (gs) was stopped at the time ceiling, having drawn 0 pages\n"
                  "ERROR: job 17: the renderer gs (package ghostscript) reached its time ceiling of 1 s "
                  "(QVPDF_COUNT_SECONDS); the page tree's walk: the document is a damaged PDF; the document is not "
                  "sent (QVPDF_COUNT_UNFINISHED=stop); raise QVPDF_COUNT_SECONDS and restart the job\n");
    }
    // Stopped after it told pages drawn: charged at least those, whatever
    // gs printed among them.
    env_.pop_back();
    write_renderer(bin, runs,
                   "echo 'qvpdf-drawn 1'; echo '   **** Error: page not found.'; echo 'qvpdf-drawn 7'; "
                   "exec /bin/sleep 600");
    EXPECT_EQ(without_debug(print(damaged, "2").err),
              "WARNING: job 17: the renderer gs (package ghostscript) reached its time ceiling of 1 s "
              "(QVPDF_COUNT_SECONDS); the page tree's walk: the document is a damaged PDF; charged the 7 pages the "
              "renderer had drawn (QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 14\n");
    // Raised, the renderer finishes, and the job prints.
    env_.emplace_back("QVPDF_COUNT_UNFINISHED", "stop");
    write_renderer(bin, runs, "echo 'qvpdf-drawn 5'; echo 'qvpdf-drawn-all 5'");
    EXPECT_EQ(print(damaged, "2").err, "DEBUG: the renderer (gs) counted 5 pages\n"
                                       "WARNING: the document is a damaged PDF; counted as the renderer counts: "
                                       "5 pages\nPAGE: 1 10\n");
}

// QVPDF_COUNT_SECONDS bounds the whole count. Each case holds the count
// past its ceiling by construction (sleeps are lower bounds, however loaded
// the machine), so the outcome is the ceiling's and no timing is read.
TEST_F(PageAccounting, TheCountHasOneDeadline) {
    const std::string bin = dir_.path() + "/bin";
    const std::string runs = dir_.path() + "/runs";
    std::string missing_kid = flat_pdf(5, 5);
    missing_kid.replace(missing_kid.find("] /Count"), 1, "9 0 R]");
    // More than a pipe holds, so that a printer that does not read holds
    // the job stream back.
    const std::string damaged = file("missing-kid.pdf", missing_kid + "%" + std::string(1 << 20, 'x') + "\n");
    const std::string time_ceiling = "reached its time ceiling of ";

    // A renderer that tells its bound late and needs as long again after
    // it: together past the ceiling, which does not start again when it is
    // let go on.
    write_renderer(bin, runs, "sleep 1.4; echo 'at most 9'; read word; sleep 1.4; echo 9");
    env_ = {{"PATH", bin}, {"QVPDF_COUNT_SECONDS", "2"}};
    const std::string late = print(damaged, "1").err;
    EXPECT_NE(late.find(time_ceiling + "2 s"), std::string::npos) << late;

    // A renderer that runs out of memory late counts again under more, in
    // what is left of the same deadline.
    std::filesystem::remove_all(runs);
    write_renderer(bin, runs,
                   "sleep 1.2; if [ \"$(ls '" + runs + "' | wc -l)\" -le 1 ]; then echo 'Error: /VMerror'; exit 1; fi; "
                   "echo 9");
    env_ = {{"PATH", bin}, {"QVPDF_COUNT_SECONDS", "2"}, {"QVPDF_COUNT_MEMORY_MIB", "2048"},
            {"QVPDF_COUNT_BUDGET_MIB", "4096"}};
    const std::string again = print(damaged, "1").err;
    EXPECT_EQ(renderer_runs(runs).size(), 2u) << again;
    EXPECT_NE(again.find("DEBUG: the renderer ran out of its "), std::string::npos) << again;
    EXPECT_NE(again.find(time_ceiling + "2 s"), std::string::npos) << again;

    // A printer that takes nothing: the count ends by its deadline all the
    // same, with gs stopped, while the job stream still waits to go out.
    std::filesystem::remove_all(runs);
    write_renderer(bin, runs, "exec /bin/sleep 600");
    env_ = {{"PATH", bin}, {"QVPDF_COUNT_SECONDS", "1"}};
    ProcessOptions job;
    job.args = {filter, "17", "alice", "report", "1", "", damaged};
    job.env = {{"PPD", ppd}, {budget_variable, budget_file_}};
    job.env.insert(job.env.end(), env_.begin(), env_.end());
    bool renderer_ended = false;
    bool stream_held = false;
    job.while_running = [&](int pid, int stdout_fd) {
        ASSERT_TRUE(wait_until([&] { return !renderer_runs(runs).empty(); })) << "the renderer did not start";
        const std::string first = renderer_runs(runs).front();
        const int renderer = std::atoi(first.c_str());
        ASSERT_GT(renderer, 0) << first;
        renderer_ended = wait_until([&] { return has_ended(renderer); });
        stream_held = blocked_writing(pid, stdout_fd);
    };
    const ProcessResult slow = run_process(job);
    EXPECT_TRUE(renderer_ended) << "gs outlived the count's deadline while the printer did not read";
    EXPECT_TRUE(stream_held) << "the job stream went out before the count ended";
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_NE(slow.err.find(time_ceiling + "1 s"), std::string::npos) << slow.err;
    EXPECT_EQ(charged_pages(slow.err), 5) << slow.err;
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
    const bool reserves = count_reservation(std::filesystem::file_size(slow), {1024, 600, 1024, 0, 600}).from_budget;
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
            // The filter and its counting processes: the share's holder (the
            // document is 48 MB) or the walk reading the slow node, and the
            // renderer where it starts beside the walk.
            wait_until([&] { return live_processes_of_group(pid).size() >= 2; });
            ASSERT_GE(live_processes_of_group(pid).size(), 2u) << "the filter and its counting processes";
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

// A cancelled job: the scheduler signals the filter's whole process group
// (SIGTERM) while the renderer draws a portfolio's member from its scratch
// folder. The renderer's guard outlives the filter it reports to, and still
// removes the folder.
TEST_F(PageAccounting, ACancelledCountLeavesNoScratchFiles) {
    const std::string spool = dir_.path() + "/spool";
    std::filesystem::create_directory(spool);
    // A member that gs takes many seconds to parse (trailer_in_string_pdf).
    const std::string portfolio =
        file("portfolio.pdf", portfolio_of(1, {{"slow.pdf", trailer_in_string_pdf(2, 400000), "application/pdf"}}));
    // What the spool folder holds, folders too; read while the guard may
    // be removing them.
    const auto scratch_files = [&] {
        std::vector<std::string> found;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator entry(spool, error), end; !error && entry != end;
             entry.increment(error)) {
            found.push_back(entry->path().string());
        }
        return found;
    };
    const auto member_in_scratch = [&] {
        const std::vector<std::string> found = scratch_files();
        return std::any_of(found.begin(), found.end(), [](const std::string& path) {
            std::error_code error;
            return std::filesystem::is_regular_file(path, error);
        });
    };
    ProcessOptions job;
    job.args = {"/usr/bin/setsid", filter, "17", "alice", "report", "1", "", portfolio};
    job.env = {{"PPD", ppd}, {"TMPDIR", spool}, {"QVPDF_COUNT_SECONDS", "600"}, {budget_variable, budget_file_}};
    job.stdout_file = dir_.path() + "/stream.prn";
    std::vector<int> left;
    std::vector<std::string> files_left;
    job.while_running = [&](int pid, int) {
        ASSERT_TRUE(wait_until(member_in_scratch)) << "the renderer put no member in its scratch folder";
        kill(-pid, SIGTERM);
        wait_until([&] { return live_processes_of_group(pid).empty(); });
        left = live_processes_of_group(pid);
        files_left = scratch_files();
    };
    EXPECT_EQ(run_process(job).signal, SIGTERM);
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) left";
    EXPECT_TRUE(files_left.empty()) << "left in TMPDIR: " << (files_left.empty() ? "" : files_left.front());
}

// The filter killed alone while the renderer counts: the renderer ends
// with it.
TEST_F(PageAccounting, RendererEndsWithTheFilter) {
    const std::string bin = dir_.path() + "/bin";
    const std::string runs = dir_.path() + "/runs";
    write_renderer(bin, runs, "exec /bin/sleep 600");
    std::string missing_kid = flat_pdf(5, 5);
    missing_kid.replace(missing_kid.find("] /Count"), 1, "9 0 R]");
    const std::string damaged = file("missing-kid.pdf", missing_kid);
    ProcessOptions job;
    job.args = {"/usr/bin/setsid", filter, "17", "alice", "report", "1", "", damaged};
    job.env = {{"PPD", ppd}, {"PATH", bin}, {"QVPDF_COUNT_SECONDS", "60"}};
    job.stdout_file = dir_.path() + "/stream.prn";
    std::vector<int> left;
    job.while_running = [&](int pid, int) {
        for (int i = 0; i < 2000 && renderer_runs(runs).empty(); ++i) usleep(5 * 1000);
        EXPECT_EQ(renderer_runs(runs).size(), 1u) << "the renderer did not start";
        kill(pid, SIGKILL);
        usleep(1000 * 1000);
        left = live_processes_of_group(pid);
    };
    EXPECT_EQ(run_process(job).signal, SIGKILL);
    EXPECT_TRUE(left.empty()) << left.size() << " process(es) left";
}

// The scratch folders of renderers in `folder`.
std::vector<std::string> scratch_folders(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qvpdf-count-", 0) == 0) found.push_back(name);
    }
    return found;
}

// The filter ended by a signal while gs counts, alone (its guard is told by
// the filter's death) or with its whole process group (a cancel that
// signals every process of the job, a terminal's SIGINT or SIGHUP, the
// scheduler's SIGKILL when it deletes the queue or stops): gs ends and its
// scratch folder goes, even though the guard's report has nobody left to
// read it.
TEST_F(PageAccounting, NothingIsLeftWhenASignalEndsTheFilter) {
    const std::string bin = dir_.path() + "/bin";
    const std::string runs = dir_.path() + "/runs";
    write_renderer(bin, runs, "exec /bin/sleep 600");
    std::string missing_kid = flat_pdf(5, 5);
    missing_kid.replace(missing_kid.find("] /Count"), 1, "9 0 R]");
    const std::string damaged = file("missing-kid.pdf", missing_kid);
    for (const bool whole_group : {false, true}) {
        for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
            std::filesystem::remove_all(runs);
            std::filesystem::create_directories(runs);
            ProcessOptions job;
            job.args = {"/usr/bin/setsid", filter, "17", "alice", "report", "1", "", damaged};
            job.env = {{"PPD", ppd}, {"PATH", bin}, {"QVPDF_COUNT_SECONDS", "600"}};
            job.stdout_file = dir_.path() + "/stream.prn";
            std::vector<int> left;
            std::vector<std::string> folders;
            bool renderer_left = false;
            job.while_running = [&](int pid, int) {
                ASSERT_TRUE(wait_until([&] { return !renderer_runs(runs).empty(); })) << "the renderer did not start";
                ASSERT_FALSE(scratch_folders(test_spool_directory()).empty()) << "the renderer has its folder";
                kill(whole_group ? -pid : pid, signal_number);
                // The guard and gs are out of the group: their end is seen
                // in gs's process and its folder.
                const std::string renderer = "/proc/" + renderer_runs(runs).front();
                const auto ended = [&] {
                    return live_processes_of_group(pid).empty() && !std::filesystem::exists(renderer) &&
                           scratch_folders(test_spool_directory()).empty();
                };
                wait_until(ended);
                left = live_processes_of_group(pid);
                renderer_left = std::filesystem::exists(renderer);
                folders = scratch_folders(test_spool_directory());
            };
            EXPECT_EQ(run_process(job).signal, signal_number);
            const std::string how = std::string(whole_group ? "the group" : "the filter") + " ended by signal " +
                                    std::to_string(signal_number);
            EXPECT_TRUE(left.empty()) << left.size() << " process(es) left, " << how;
            EXPECT_FALSE(renderer_left) << "the renderer outlived its filter, " << how;
            EXPECT_TRUE(folders.empty()) << folders.front() << " left, " << how;
        }
    }
}

// A spool folder that others can write: one of them may move the renderer's
// scratch folder away while gs runs and put a link to another folder in its
// place. The guard empties the folder it made, and no other.
TEST_F(PageAccounting, AScratchFolderSwappedForALinkLeavesItsTargetAlone) {
    const std::string bin = dir_.path() + "/bin";
    const std::string runs = dir_.path() + "/runs";
    const std::string spool = dir_.path() + "/spool";
    const std::string elsewhere = dir_.path() + "/elsewhere";
    std::filesystem::create_directories(spool);
    std::filesystem::create_directories(elsewhere);
    write_file(elsewhere + "/kept", "not the renderer's");
    // gs runs in its folder: the stand-in makes the swap, then writes a
    // scratch file where gs makes them.
    write_renderer(bin, runs,
                   "folder=$(pwd -P); /bin/mv \"$folder\" \"$folder.moved\" && /bin/ln -s '" + elsewhere +
                       "' \"$folder\" && echo scratch > \"$TMPDIR/copy\"; echo 'at most 5'; echo 5");
    env_ = {{"PATH", bin}, {"TMPDIR", spool}};
    std::string missing_kid = flat_pdf(5, 5);
    missing_kid.replace(missing_kid.find("] /Count"), 1, "9 0 R]");
    print(file("missing-kid.pdf", missing_kid), "1");
    ASSERT_EQ(renderer_runs(runs).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(elsewhere + "/kept")) << "the guard emptied the folder the link leads to";
    EXPECT_FALSE(std::filesystem::exists(elsewhere + "/copy")) << "gs wrote through the link";
    for (const auto& entry : std::filesystem::directory_iterator(spool)) {
        if (entry.path().extension() == ".moved") {
            EXPECT_TRUE(std::filesystem::is_empty(entry.path())) << "gs's files stay in its moved folder";
        }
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
    EXPECT_EQ(without_debug(result.err),
              "WARNING: job 17: the renderer gs (package ghostscript) draws no page of it; the page tree's walk: the "
              "document is encrypted with a password; charged the 2 pages a scan of the file finds "
              "(QVPDF_COUNT_UNFINISHED=charge)\nPAGE: 1 4\n");
    EXPECT_EQ(result.err.find("secret"), std::string::npos);
    EXPECT_EQ(print(owner_only, "2").err, "PAGE: 1 4\n");
}

// The server's count budget, 256 MiB here. A document of 17 MiB needs more
// than the floor: its count reserves 103 MiB, so it fits beside a share of
// 128 MiB, and waits while two such shares are held. Counts that hold their shares for as
// long as a test needs are processes of the test's own that take them as a
// count does.
class CountBudget : public PageAccounting {
protected:
    CountBudget() {
        env_ = {{"QVPDF_COUNT_MEMORY_MIB", "128"}, {"QVPDF_COUNT_BUDGET_MIB", "256"}, {"QVPDF_COUNT_SECONDS", "60"}};
    }
    void SetUp() override {
        // The sanitizers' floor is the former ceiling: a document that
        // reserves would be larger than 170 MiB. The shares themselves are
        // tested under the sanitizers too (count_budget_tests).
        if (reservation_floor_mib > 96) GTEST_SKIP() << "small documents do not reserve under the sanitizers";
    }
    // `pages` pages and a stream of 17 MiB that no page uses; the tree
    // `below_root` under the root when given.
    std::string large_document(int pages = 3, const std::string& below_root = "") {
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
        std::string kids;
        for (int i = 0; i < pages; ++i) {
            kids += std::to_string(i + 4) + " 0 R ";
            objects.push_back("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 595 842] >>");
        }
        objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(pages) + " >>";
        objects.insert(objects.begin() + 2, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                                                std::to_string(pages) + below_root + " >>");
        objects.push_back("<< /Length " + std::to_string(17 << 20) + " >>\nstream\n" + std::string(17 << 20, 'x') +
                          "\nendstream");
        return file("large.pdf", pdf_of(objects));
    }
};

// `pages` pages whose page tree node also holds an array of `arrays` empty
// arrays: a clean document of a few MB whose walk needs more memory than
// the floor from about a million arrays on (about 300 bytes an array).
std::string floor_breaking_pdf(int pages, int arrays) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        kids += std::to_string(i + 4) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 595 842] >>");
    }
    std::string padding;
    for (int i = 0; i < arrays; ++i) padding += "[]";
    objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count " + std::to_string(pages) + " >>";
    objects.insert(objects.begin() + 2, "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " +
                                            std::to_string(pages) + " /Padding [" + padding + "] >>");
    return pdf_of(objects);
}

// A count that has to wait says so (INFO, which lpstat -p shows), and takes
// its share once one is given back; meanwhile it holds none of the budget.
TEST_F(CountBudget, TheThirdCountWaitsUntilAShareIsGivenBack) {
    const std::string large = large_document();
    BudgetHolder first(budget_file_, 128, 256);
    // One share beside another: counted at once.
    EXPECT_EQ(print(large, "2").err, "PAGE: 1 6\n");
    BudgetHolder second(budget_file_, 128, 256);
    bool waited = false;
    std::uint64_t free_while_waiting = 256;
    ProcessOptions job;
    job.args = {filter, "17", "alice", "report", "2", "", large};
    job.env = {{"PPD", ppd}, {budget_variable, budget_file_}};
    job.env.insert(job.env.end(), env_.begin(), env_.end());
    job.while_running = [&](int, int) {
        waited = wait_until([&] { return someone_waits_for(budget_file_); });
        free_while_waiting = free_budget_now(budget_file_, 256);
        // Killed as the out-of-memory killer kills: its share is free at
        // once, and the waiting count takes it.
        first.kill_9();
    };
    const ProcessResult result = run_process(job);
    EXPECT_TRUE(waited) << "the third count waits for the budget";
    EXPECT_EQ(free_while_waiting, 0u) << "a waiting count holds no part of the budget";
    EXPECT_EQ(result.status, 0);
    int debug_lines = 0;
    EXPECT_EQ(without_debug(result.err, &debug_lines), "INFO: waiting for 103 MiB of counting memory\nPAGE: 1 6\n");
    EXPECT_NE(result.err.find("DEBUG: the count waited "), std::string::npos) << result.err;
}

// Waiting never lowers a charge: a count that waits past its bound is
// charged what a reading under the floor made of the document meanwhile,
// its whole count where that reading read it all, and at least what it
// claims where it could not.
TEST_F(CountBudget, ACountThatWaitsPastItsBoundKeepsItsCharge) {
    const BudgetHolder whole(budget_file_, 256, 256);
    env_.emplace_back("QVPDF_COUNT_WAIT_SECONDS", "1");
    EXPECT_EQ(without_debug(print(large_document(), "2").err), "INFO: waiting for 103 MiB of counting memory\nPAGE: 1 6\n");

    // A tree the floor cannot read: the 40 pages claimed.
    std::string padding;
    for (int i = 0; i < 1200000; ++i) padding += "[]";
    // The renderer then counts under the floor, which such a node may not
    // fit in either (5 s spare the test its minute): charged then as the
    // root claims.
    env_[2] = {"QVPDF_COUNT_SECONDS", "5"};
    const std::string err = without_debug(print(large_document(40, " /Padding [" + padding + "]"), "2").err);
    EXPECT_TRUE(std::regex_match(
        err, std::regex("INFO: waiting for [0-9]+ MiB of counting memory\n"
                        "WARNING: (job 17: the renderer gs \\(package ghostscript\\) [^;]+; the page tree's walk: )?"
                        "counting waited its ceiling of 1 s \\(QVPDF_COUNT_WAIT_SECONDS\\) for its share of the "
                        "count budget of 256 MiB \\(QVPDF_COUNT_BUDGET_MIB\\); (counted as the renderer counts: 40 "
                        "pages|charged the 40 pages the page tree's root claims \\(QVPDF_COUNT_UNFINISHED=charge\\))\n"
                        "PAGE: 1 80\n")))
        << err;
}

// A small document counts at once without reserving, whoever holds the
// budget; one that needs more than the floor is counted again with a
// reservation, up to the per-count ceiling, which QVPDF_COUNT_MEMORY_MIB
// sets for every document.
TEST_F(CountBudget, SmallDocumentsEscalatePastTheFloor) {
    // The renderer takes minutes over such a node; the walk alone counts.
    env_ = {{"QVPDF_COUNT_BUDGET_MIB", "8192"}, {"QVPDF_COUNT_SECONDS", "120"}, {"QVPDF_COUNT_RENDERER", "off"}};
    {
        const BudgetHolder whole(budget_file_, 8192, 8192);
        EXPECT_EQ(print(file("three.pdf", flat_pdf(3, 3)), "2").err, "PAGE: 1 6\n");
    }
    const std::string heavy = file("heavy.pdf", floor_breaking_pdf(2000, 1200000));
    struct Case {
        const char* memory_mib;
        const char* charged;
    };
    for (const Case& c : {Case{"1024", "PAGE: 1 6000\n"}, Case{"4096", "PAGE: 1 6000\n"}}) {
        env_.emplace_back("QVPDF_COUNT_MEMORY_MIB", c.memory_mib);
        const std::string err = print(heavy, "3").err;
        EXPECT_EQ(without_debug(err), c.charged) << c.memory_mib;
        EXPECT_NE(err.find("DEBUG: counting ran out of its " + std::to_string(reservation_floor_mib) +
                           " MiB; counting again under " + c.memory_mib + " MiB\n"),
                  std::string::npos)
            << err;
        env_.pop_back();
    }
}

// A count whose walk runs out of its share grows it where it stands in the
// budget's line: ahead of a count that asked after it and waits for more than
// is left, with the one ticket it drew and no second wait.
TEST_F(CountBudget, AnEscalatingCountKeepsItsPlaceInTheLine) {
    env_ = {{"QVPDF_COUNT_MEMORY_MIB", "1024"},
            {"QVPDF_COUNT_BUDGET_MIB", "2048"},
            {"QVPDF_COUNT_SECONDS", "120"},
            {"QVPDF_COUNT_WAIT_SECONDS", "60"},
            // The renderer takes minutes over such a node; the walk alone counts.
            {"QVPDF_COUNT_RENDERER", "off"}};
    // 17 MiB and the node's 2.4 MB: a share of 116 MiB, which a walk of the
    // node outgrows (it needs more than 200 MiB).
    std::string padding;
    for (int i = 0; i < 1200000; ++i) padding += "[]";
    const std::string heavy = large_document(3, " /Padding [" + padding + "]");
    auto whole = std::make_unique<BudgetHolder>(budget_file_, 2048, 2048);
    std::unique_ptr<BudgetHolder> later;
    ProcessOptions job;
    job.args = {filter, "17", "alice", "report", "2", "", heavy};
    job.env = {{"PPD", ppd}, {budget_variable, budget_file_}};
    job.env.insert(job.env.end(), env_.begin(), env_.end());
    job.while_running = [&](int, int) {
        // The count asks second (the whole budget's holder first) and
        // waits; then a count that needs more than the count's first share
        // leaves.
        ASSERT_TRUE(wait_until([&] { return tickets_drawn(budget_file_) == 2 && someone_waits_for(budget_file_); }));
        later = std::make_unique<BudgetHolder>(budget_file_, 2000, 2048, BudgetHolder::Wait::no);
        ASSERT_TRUE(wait_until([&] { return tickets_drawn(budget_file_) == 3; }));
        whole->kill_9();
    };
    const ProcessResult result = run_process(job);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(without_debug(result.err), "INFO: waiting for 116 MiB of counting memory\nPAGE: 1 6\n");
    EXPECT_NE(result.err.find("DEBUG: counting ran out of its 116 MiB; counting again under 1024 MiB\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(tickets_drawn(budget_file_), 3u) << "the count drew a second ticket";
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->holds(30)) << "the later count has its share once the first has ended";
}

// The budget's lock file is always the scheduler's user's (lp), mode 0600,
// whoever made it: a run of the filter as root (an administrator trying it
// by hand) gives it to lp, and lp replaces one left root's (by hand, or by
// an earlier release). Then lp's counts count under the budget: one waits
// for its share while the budget is held.
TEST_F(CountBudget, TheLockFileStaysTheSchedulersUsers) {
    const passwd* lp = getpwnam("lp");
    if (geteuid() != 0 || lp == nullptr) GTEST_SKIP() << "needs root and the user lp";
    const uid_t lp_uid = lp->pw_uid;
    const gid_t lp_gid = lp->pw_gid;
    // lp's folders, as /run/qvpdf is; and lp's spool folder.
    const std::string folder = dir_.path() + "/run";
    const std::string spool = dir_.path() + "/spool";
    for (const std::string& made : {folder, spool}) {
        ASSERT_EQ(mkdir(made.c_str(), 0750), 0);
        ASSERT_EQ(chown(made.c_str(), lp_uid, lp_gid), 0);
    }
    const std::string lock = folder + "/count-budget";
    env_.emplace_back(budget_variable, lock);
    const std::string large = large_document();
    const std::vector<std::string> as_lp = {"/usr/bin/setpriv", "--reuid=lp", "--regid=lp", "--clear-groups"};
    ProcessOptions can_run;
    can_run.args = as_lp;
    can_run.args.insert(can_run.args.end(), {"/usr/bin/test", "-x", filter, "-a", "-r", ppd, "-a", "-r", large});
    if (run_process(can_run).status != 0) GTEST_SKIP() << "lp cannot run the built filter here";
    const auto print_as_lp = [&](const std::function<void(int, int)>& while_running) {
        ProcessOptions job;
        job.args = as_lp;
        job.args.insert(job.args.end(), {filter, "17", "alice", "report", "2", "", large});
        job.env = {{"PPD", ppd}, {"TMPDIR", spool}};
        job.env.insert(job.env.end(), env_.begin(), env_.end());
        job.while_running = while_running;
        return run_process(job);
    };
    const std::string other = dir_.path() + "/other";
    write_file(other, "a file of root's own, not the budget's\n");
    ASSERT_EQ(chmod(other.c_str(), 0600), 0);

    struct Case {
        const char* made;
        bool by_root_filter;  // lp's at once
        std::function<void()> make;
    };
    const Case cases[] = {
        {"by a run of the filter as root", true, [] {}},
        {"root's 0600 by hand", false,
         [&] {
             write_file(lock, std::string(8, '\0'));
             ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
         }},
        {"a second name of another file of root's", true,
         [&] { ASSERT_EQ(link(other.c_str(), lock.c_str()), 0); }},
    };
    const auto owner_and_mode = [](const std::string& path) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) return std::string("missing");
        return std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " +
               std::to_string(status.st_mode & 07777) + (S_ISREG(status.st_mode) ? " file" : " other");
    };
    const std::string lps = std::to_string(lp_uid) + ":" + std::to_string(lp_gid) + " " + std::to_string(0600) + " file";
    for (const Case& c : cases) {
        unlink(lock.c_str());
        c.make();
        if (c.by_root_filter) {
            EXPECT_EQ(print(large, "2").err, "PAGE: 1 6\n") << c.made;
            EXPECT_EQ(owner_and_mode(lock), lps) << c.made;
        }
        EXPECT_EQ(print_as_lp({}).err, "PAGE: 1 6\n") << c.made;
        EXPECT_EQ(owner_and_mode(lock), lps) << c.made;
        BudgetHolder whole(lock, 256, 256);
        const ProcessResult held_up = print_as_lp([&](int, int) {
            EXPECT_TRUE(wait_until([&] { return someone_waits_for(lock); })) << c.made;
            whole.kill_9();
        });
        EXPECT_EQ(held_up.status, 0) << c.made;
        EXPECT_EQ(without_debug(held_up.err), "INFO: waiting for 103 MiB of counting memory\nPAGE: 1 6\n") << c.made;
    }
    // The other file was never written nor given away.
    EXPECT_EQ(owner_and_mode(other), "0:0 " + std::to_string(0600) + " file");
    EXPECT_EQ(read_file(other), "a file of root's own, not the budget's\n");
}

// Where the lock file's folder is not the scheduler's (a link to another
// folder, a folder everyone may write in, root's own), a run by root gives
// nothing away and replaces nothing: it counts without the budget rather
// than touch what another user put there. A user holding that folder's
// lock never holds the count up.
TEST_F(CountBudget, RootTouchesNoFileOfAFolderNotTheSchedulers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const std::string victim = dir_.path() + "/victim";
    ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
    const std::string data = "someone's data, more than eight bytes\n";
    write_file(victim + "/count-budget", data);
    const std::string linked = dir_.path() + "/linked";
    ASSERT_EQ(symlink(victim.c_str(), linked.c_str()), 0);
    const std::string open_to_all = dir_.path() + "/open";
    ASSERT_EQ(mkdir(open_to_all.c_str(), 0755), 0);
    ASSERT_EQ(chmod(open_to_all.c_str(), 01777), 0);
    ASSERT_EQ(symlink("/etc/passwd", (open_to_all + "/count-budget").c_str()), 0);
    const std::string large = large_document();
    for (const std::string& lock : {linked + "/count-budget", victim + "/count-budget", open_to_all + "/count-budget"}) {
        env_.emplace_back(budget_variable, lock);
        const std::string err = print(large, "2").err;
        env_.pop_back();
        EXPECT_NE(err.find("counting without the budget"), std::string::npos) << lock << ": " << err;
        EXPECT_NE(err.find("PAGE: 1 6\n"), std::string::npos) << err;
    }
    EXPECT_EQ(read_file(victim + "/count-budget"), data);
    struct stat status {};
    ASSERT_EQ(lstat((victim + "/count-budget").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    ASSERT_EQ(lstat((open_to_all + "/count-budget").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// Without its lock file the budget cannot hold; the count still does, under
// its own ceiling, and the job log says so.
TEST_F(CountBudget, WithoutItsFileTheCountKeepsItsCeiling) {
    env_.emplace_back("QVPDF_COUNT_RENDERER", "off");
    env_.emplace_back(budget_variable, dir_.path() + "/no-such-folder/count-budget");
    EXPECT_EQ(print(large_document(), "2").err,
              "WARNING: the count budget file " + dir_.path() +
                  "/no-such-folder/count-budget cannot be opened (No such file or directory); counting without "
                  "the budget\nPAGE: 1 6\n");
}

}  // namespace
