// The filter counts the pages it prints for the scheduler's accounting, and
// sends every document unchanged, whether it can count it or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process_runner.h"

namespace {

// A PDF of the given objects (object 1 the catalog), with a correct
// cross-reference table.
std::string pdf_of(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the offset of its first byte: 9 for object
        // 1, just after the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the head of the free list, so the table has one entry more than there are
    // objects: five objects give `0 6`.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // An entry is exactly 20 bytes, since readers find entries by multiplying; the array has
        // one more for the terminating zero.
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
    // Index i holds object i + 1. The node's slot is reserved here and filled once its kids are
    // known, so that pages start at object 3: three pages give `3 0 R 4 0 R 5 0 R`.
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
        // With `root_parent` the root names object 1, the catalog, as its parent. For a depth of 3
        // the nodes are objects 2 to 4 and the page is object 5, with parent 4.
        const bool parent = level > 0 || root_parent;
        objects.push_back("<< /Type /Pages /Kids [" + std::to_string(number + 1) + " 0 R] /Count 1" +
                          (parent ? " /Parent " + std::to_string(number - 1) + " 0 R" : "") + " >>");
    }
    objects.push_back("<< /Type /Page /Parent " + std::to_string(depth + 1) + " 0 R /MediaBox [0 0 595 842] >>");
    return pdf_of(objects);
}

// Returns void because ASSERT_NE needs it; a failed open ends this function only, and the calling
// test goes on.
void write_file(const std::string& path, const std::string& content) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

// Gives each test a folder of its own, removed with the fixture. A test writes a document with
// `file`, passes the path to `print` and compares the whole of standard error, so an extra message
// fails it as surely as a wrong total.
class PageAccounting : public testing::Test {
protected:
    // Runs a job of `copies` on the document at `path` (on standard input
    // when `by_stdin`) and checks that it went out unchanged.
    ProcessResult print(const std::string& path, const std::string& copies, const std::string& options = "",
                        bool by_stdin = false) {
        ProcessOptions job;
        // The order is job number, user, title, copies and options; the document's path follows as
        // the last argument, or is left out when the document comes on standard input.
        job.args = {filter, "17", "alice", "report", copies, options};
        if (by_stdin) {
            job.stdin_file = path;
        } else {
            job.args.push_back(path);
        }
        job.env = {{"PPD", ppd}};
        ProcessResult result = run_process(job);
        EXPECT_EQ(result.status, 0) << result.err;
        // A plain comparison keeps a failure from dumping whole documents into the report. A
        // stream without the expected frame gives nullopt, which is unequal even to an empty
        // file's content.
        EXPECT_TRUE(framed_document(result.out) == read_file(path)) << path << ": document changed";
        return result;
    }
    std::string file(const std::string& name, const std::string& content) {
        const std::string path = dir_.path() + "/" + name;
        write_file(path, content);
        return path;
    }
    TempDir dir_;
};

TEST_F(PageAccounting, CountsThePagesThePageTreeHolds) {
    const std::string three = file("three.pdf", flat_pdf(3, 3));
    EXPECT_EQ(print(three, "2").err, "PAGE: total 6\n");
    EXPECT_EQ(print(three, "2", "", true).err, "PAGE: total 6\n");
    // Of pages 2 to 9 only 2 and 3 exist, and two to a side they make one.
    EXPECT_EQ(print(three, "1", "page-ranges=2-9 QVLayout=2up").err, "PAGE: total 1\n");
    // A document cannot shrink its own count by claiming fewer pages.
    EXPECT_EQ(print(file("understated.pdf", flat_pdf(5, 1)), "1").err, "PAGE: total 5\n");
    // One page at two copies: a root that names a parent must still be counted from the top.
    EXPECT_EQ(print(file("root-with-parent.pdf", deep_pdf(3, true)), "2").err, "PAGE: total 2\n");
    // Far deeper than a recursive walk could go.
    EXPECT_EQ(print(file("deep.pdf", deep_pdf(100000)), "3").err, "PAGE: total 3\n");
}

// The four-page document would total 12 at three copies, so a total of 3 shows that the fallback
// was used and not a partial count. `print` also checks that each of these documents goes out
// unchanged with status 0.
TEST_F(PageAccounting, UncountableDocumentsPrintAsOnePagePerCopy) {
    const std::string pdf = flat_pdf(4, 4);
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    // The first two have no PDF header. The cut one loses its table and trailer, and in the last
    // one offset 9 leads to the first object instead of the table.
    const Case cases[] = {
        {"text.txt", "Quarterly report\nnot a PDF at all\n", "the document is not a PDF"},
        {"empty.pdf", "", "the document is not a PDF"},
        {"truncated.pdf", pdf.substr(0, pdf.size() / 2), "the document is a damaged PDF"},
        {"bad-xref.pdf", pdf.substr(0, pdf.rfind("startxref")) + "startxref\n9\n%%EOF\n",
         "the document is a damaged PDF"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = print(file(c.name, c.content), "3");
        EXPECT_EQ(result.err, std::string("WARNING: page count unknown: ") + c.reason +
                                  "; counted as one page per copy\nPAGE: total 3\n")
            << c.name;
    }
}

TEST_F(PageAccounting, EncryptedDocuments) {
    const std::string plain = file("plain.pdf", flat_pdf(2, 2));
    const std::string locked = dir_.path() + "/user-password.pdf";
    const std::string owner_only = dir_.path() + "/owner-password.pdf";
    const std::string encrypt = "qpdf --encrypt ";
    // Needs the qpdf program on the PATH; a failure ends the test here, before a missing file
    // could pass for a filter error.
    ASSERT_EQ(std::system((encrypt + "secret-user secret-owner 256 -- " + plain + " " + locked).c_str()), 0);
    ASSERT_EQ(std::system((encrypt + "'' secret-owner 256 -- " + plain + " " + owner_only).c_str()), 0);

    // Two pages at two copies would be 4; the total of 2 is one page per copy, as for the other
    // uncountable documents.
    const ProcessResult result = print(locked, "2");
    EXPECT_EQ(result.err, "WARNING: page count unknown: the document is encrypted with a password; "
                          "counted as one page per copy\nPAGE: total 2\n");
    // Both passwords contain this word, so one search shows that neither reaches the log.
    EXPECT_EQ(result.err.find("secret"), std::string::npos);
    // Encryption alone does not stop the count: this copy opens without a password and gives the
    // full 2 x 2.
    EXPECT_EQ(print(owner_only, "2").err, "PAGE: total 4\n");
}

}  // namespace
