// The page objects a linear scan finds: crafted documents, each showing
// what counts as a page object and what does not, what the memory cap
// leaves out, inputs that would make a careless scan slow, and the scan in
// its counting child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/page_object_scan.h"
#include "document/scan_reading.h"
#include "pdf_generator.h"

namespace {

// The caps below, such as 256 * mib, are computed in 64 bits because this constant is.
constexpr std::uint64_t mib = 1 << 20;

// The room is reserved up front, so inputs of several megabytes are built without regrowing.
// `times` must not be negative: the cast would turn it into a huge size, which reserve() refuses
// by throwing.
std::string repeated(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// `count` objects numbered from `from`, each `body`, one after another.
std::string numbered_objects(int from, int count, const std::string& body, const std::string& between = "\n") {
    // The body is set directly against `obj` and `endobj`, so it has to begin and end with a
    // delimiter such as << and >>; a bare word would fuse with the keywords.
    std::string out;
    // The range is half open: from 1000 with a count of 2000 gives objects 1000 to 2999. A count
    // of 0 gives an empty string.
    for (int number = from; number < from + count; ++number) {
        out += std::to_string(number) + " 0 obj" + body + "endobj" + between;
    }
    return out;
}

// An object stream (object `number`) of the given members, inflated or
// not, followed by its own /Filter entry where it has one.
std::string object_stream(int number, const std::vector<std::pair<int, std::string>>& members,
                          const std::string& filter = "/FlateDecode", std::size_t padding = 0) {
    // The header holds pairs of object number and offset, and an offset counts from the first
    // body, not from the start of the data. So each is the size of `bodies` before its own member
    // is appended. With members 5 and 6, both the 17 characters << /Type /Page >>, the header is
    // "5 0 6 18 ": 17 characters and the space after them.
    std::string header;
    std::string bodies;
    for (const auto& [member, body] : members) {
        header += std::to_string(member) + " " + std::to_string(bodies.size()) + " ";
        bodies += body + " ";
    }
    // The search also matches the array form [/FlateDecode]. With any other filter the data stays
    // plain whatever the dictionary declares, which is enough for a case where the scan is
    // expected not to read the stream at all.
    const bool flate = filter.find("FlateDecode") != std::string::npos;
    const std::string data = flate ? deflated(header + bodies, padding) : header + bodies;
    // /First is the header's size because the first body starts right after the header's last
    // space. /Length is taken after deflating and leaves out the newline written before endstream.
    return std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(members.size()) + " /First " +
           std::to_string(header.size()) + (filter.empty() ? "" : " /Filter " + filter) + " /Length " +
           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream\nendobj\n";
}

// An object stream of two pages, 3 and 4, with incompressible text
// between them, its data cut in half: page 3 inflates, page 4 does not.
std::string cut_object_stream(const std::string& page) {
    // The filler is one literal string of hex digits. It has no parenthesis or backslash inside,
    // so nothing in it can close the string early or be taken for a dictionary.
    std::string filler = "(";
    // A fixed seed and wrapping unsigned arithmetic give the same digits on every run, so the cut
    // falls at the same place each time.
    unsigned state = 1;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245 + 12345;
        // The digit comes from bits 16 to 19, since the low bits of such a generator repeat after
        // short periods and would compress well. Each character carries four bits, so 20,000 of
        // them still need about 10,000 bytes deflated, far more than the two pages do.
        filler += "0123456789abcdef"[(state >> 16) & 15];
    }
    filler += ")";
    // Page 4's offset is the size of everything before it, filler included. That puts page 3 at
    // the very start of the data and page 4 at its very end, so half the deflated bytes end inside
    // the filler.
    const std::string first = page + " " + filler + " ";
    const std::string header = "3 0 4 " + std::to_string(first.size()) + " ";
    const std::string whole = deflated(header + first + page);
    const std::string data = whole.substr(0, whole.size() / 2);
    // /Length states the size after the cut, so the stream's framing is consistent and only the
    // deflated data inside it ends early.
    return "20 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
           " /Filter /FlateDecode /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\n";
}

// A row that leaves out `complete` expects a complete scan, so only the rows where something is
// left unread spell out false.
struct Case {
    const char* what;
    std::string document;
    std::int64_t pages;
    bool complete = true;
};

// All rows of a table share one cap. The checks are EXPECT and not ASSERT, so a failing row is
// named by its `what` and the rows after it still run.
void expect_scans(const std::vector<Case>& cases, std::uint64_t memory_bytes) {
    for (const Case& c : cases) {
        const PageObjectScan scan = scan_page_objects(c.document, memory_bytes);
        EXPECT_EQ(scan.pages, c.pages) << c.what;
        EXPECT_EQ(scan.complete, c.complete) << c.what;
    }
}

// Keys and values have to be read in pairs. In << /Parent /Type /Page /Foo >> the pairs are
// /Parent with /Type and /Page with /Foo, so it is no page, although /Type and /Page stand side by
// side. The rows with strings show a trade: an object header inside a string ends the dictionary,
// which loses that object but keeps an unclosed string from hiding the pages after it.
TEST(PageObjectScan, CountsTopLevelPageDictionariesOnly) {
    const std::string page = "<< /Type /Page /Parent 2 0 R >>";
    expect_scans(
        {
            {"three pages under a tree", flat_pdf(3, 3), 3},
            {"the tree's /Count is not read", flat_pdf(2, 900), 2},
            {"/Pages, /PageLabel and /Page as a string are not pages",
             "%PDF-1.4\n1 0 obj<</Type/Pages>>endobj 2 0 obj<</Type/PageLabel>>endobj 3 0 obj<</Type(Page)>>endobj\n", 0},
            {"a /Type /Page nested in resources or an annotation",
             "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Resources << /Type /Page >> /Annots [ << /Type /Page >> ] >>\nendobj\n",
             0},
            {"the page's own /Type after nested ones",
             "1 0 obj << /Resources << /Font << /Type /Page >> >> /Annots [[<< /Type /Font >>]] /Type /Page >> endobj", 1},
            {"a value that is a /Type key is no key",
             "1 0 obj << /Parent /Type /Page /Foo >> endobj 2 0 obj << /A [/Type] /Type /Page >> endobj", 1},
            {"whitespace and comments around the header and the key",
             "1%a\n0\r\n%b\nobj%c\n<</Type%d\n\f/Page>>endobj\n", 1},
            {"names with #xx escapes", "1 0 obj<</T#79pe /Pa#67e>>endobj 2 0 obj<</Type/Page#73>>endobj", 1},
            {"objects that do not start a line", crafted_pdf(paged_objects(4), CrossReference::table, " "), 4},
            {"objects joined to what comes before",
             "%PDF-1.4\n1 0 obj" + page + "endobj>>2 0 obj" + page + "endobj]3 0 obj" + page + "endobj", 3},
            {"an object number glued to a word is none", "endobj2 0 obj" + page + "endobj", 0},
            {"an array or a number is no dictionary", "1 0 obj [/Type /Page] endobj 2 0 obj 5 endobj", 0},
            {"a header of signed or fractional numbers is none", "-1 0 obj" + page + "endobj 1.0 0 obj" + page, 0},
            {"a dictionary left open at the end", "%PDF-1.4\n1 0 obj << /Type /Page /Kids [", 0},
            {"a string left open hides only its own object",
             "1 0 obj << /Type /Page /T (open >> endobj\n2 0 obj" + page + "endobj\n3 0 obj" + page + "endobj", 2},
            {"the word obj in a string", "1 0 obj << /T (an obj) /U (obj) /Type /Page >> endobj", 1},
            {"a header in a string ends the dictionary there",
             "1 0 obj << /T (2 0 obj) /Type /Page >> endobj 3 0 obj << /T (x\nobj) /Type /Page >> endobj", 0},
            {"strings with parentheses, escapes and dictionary marks",
             "1 0 obj << /T (a (b) \\) >> /Type /Pages) /U <3e3e> /Type /Page >> endobj", 1},
            {"empty", "", 0},
            {"no PDF at all", "hello, world\n\x01\x02\xff obj obj 1 2 obj", 0},
        },
        64 * mib);
}

// Identity is the object number alone, without its generation: 3 0 and 3 1 are one page. The
// number must keep more than 32 bits, since 4294967297 is 2^32 + 1 and would otherwise fold onto
// object 1, giving one page where two are expected.
TEST(PageObjectScan, CountsEachObjectNumberOnce) {
    const std::string page = "<< /Type /Page >>";
    PdfLayout updated;
    // The first section brings three pages. The update repeats one of their numbers and brings one
    // new number, so five page objects are written and four are counted.
    updated.sections.push_back({paged_objects(3), {}, {}, {}, XrefForm::table});
    // The update redefines page 4 and adds page 7.
    updated.sections.push_back(
        {{{4, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>"}, {7, "<< /Type /Page /Parent 2 0 R >>"}}, {}, {}, {},
         XrefForm::table});
    expect_scans(
        {
            {"an update redefines a page and adds one", written(updated), 4},
            {"another generation of the same number", "3 0 obj" + page + "endobj 3 1 obj" + page + "endobj", 1},
            {"a number defined a thousand times", repeated("12 0 obj" + page + "endobj\n", 1000), 1},
            {"a number both in the file and in an object stream",
             "5 0 obj" + page + "endobj\n" + object_stream(9, {{5, page}, {6, page}}), 2},
            {"numbers past 32 bits", "4294967297 0 obj" + page + "endobj 1 0 obj" + page + "endobj", 2},
        },
        64 * mib);
}

TEST(PageObjectScan, ReadsObjectStreamsWithinTheCap) {
    const std::string page = "<< /Type /Page /Resources << /Font << /Type /Font >> >> >>";
    // Members 3 and 5 are the two pages expected. 4 is a tree node, 6 has its /Type only in a
    // nested dictionary, and 7 is an array.
    const std::string members = object_stream(20, {{3, page}, {4, "<< /Type /Pages >>"}, {5, page},
                                                   {6, "<< /Resources << /Type /Page >> >>"}, {7, "[/Type /Page]"}});
    // A stream that cannot be read, through an indirect /N, another filter or its inflated size,
    // adds none of its members and makes the scan incomplete, while pages outside it still count.
    // Data cut short is different: what inflates is counted and the scan stays complete. In the
    // row with /N 9, /First 4 leaves room for the single pair "3 0 ", so the pairs end there and
    // not at nine.
    expect_scans(
        {
            {"pages in an object stream with its tree", paged_object_stream_pdf(5, 0), 5},
            {"only top-level /Type /Page members", members, 2},
            {"a stream of no filter", object_stream(20, {{3, page}, {4, page}}, ""), 2},
            {"a filter given as an array of one", object_stream(20, {{3, page}}, "[/FlateDecode]"), 1},
            {"an /N above the header's pairs", "20 0 obj << /Type /ObjStm /N 9 /First 4 /Length 22 >>\nstream\n"
                                               "3 0 << /Type /Page >>\nendstream endobj", 1},
            {"an indirect /N", "20 0 obj << /Type /ObjStm /N 1 0 R /First 4 >>\nstream\n3 0 << /Type /Page >>\n"
                               "endstream endobj", 0, false},
            {"a filter the scan does not read",
             object_stream(20, {{3, page}}, "/LZWDecode") + "4 0 obj" + page + "endobj", 1, false},
            {"a stream that inflates past the cap, beside pages that count",
             paged_object_stream_pdf(5, 8 * mib) + "40 0 obj" + page + "endobj", 1, false},
            {"data cut short: the members that inflate", cut_object_stream(page), 1},
        },
        4 * mib);
}

TEST(PageObjectScan, SkipsStreamData) {
    // It holds two page objects in 65 characters. Stream data wrongly read as objects therefore
    // gives 3 with the real page 9, and a real page wrongly skipped gives 0, so either mistake
    // shows.
    const std::string fake = "3 0 obj << /Type /Page >> endobj 4 0 obj << /Type /Page >> endobj";
    const std::string page = "9 0 obj << /Type /Page >> endobj\n";
    // The first argument is a whole dictionary entry and not a number, so that a row can give an
    // indirect length or a wrong one.
    const auto stream = [](const std::string& length, const std::string& data) {
        return "5 0 obj << " + length + " >>\nstream\n" + data + "\nendstream\nendobj\n";
    };
    const std::string length = "/Length " + std::to_string(fake.size());
    // /Length is believed only where endstream follows it. Too long by 20 it says 85: the 65 of
    // data, the 18 characters that close the stream, and the first two of page 9, whose header
    // would be lost if it were trusted. The right length of 76 covers the 11 characters put before
    // the fake objects, so the endstream among them does not end the data.
    expect_scans(
        {
            {"a content stream of page-like text", stream(length, fake) + page, 1},
            {"an indirect /Length: up to endstream", stream("/Length 6 0 R", fake) + page, 1},
            {"a /Length too long ends at endstream",
             stream("/Length " + std::to_string(fake.size() + 20), fake) + page + repeated(" ", 100), 1},
            {"a /Length past the file's end", stream("/Length 99999999999", fake) + page, 1},
            {"a /Length too short ends at endstream", stream("/Length 3", fake) + page, 1},
            {"a right /Length over `endstream` in the data",
             stream("/Length " + std::to_string(fake.size() + 11), "endstream\n " + fake) + page, 1},
            {"a stream with no end is read on", "5 0 obj << /Length 6 0 R >>\nstream\n" + fake + "\n" + page, 3},
            {"the stream keyword alone, not a longer word", "5 0 obj << >> streamer " + fake, 2},
        },
        64 * mib);
}

// A file cut before its cross-reference still has its page objects.
TEST(PageObjectScan, CountsACutFile) {
    const std::string whole = flat_pdf(40000, 40000);
    const std::string cut = whole.substr(0, whole.rfind("xref"));
    const PageObjectScan scan = scan_page_objects(cut, 64 * mib);
    // Both the count and `complete` are checked: the missing end of a file is no reason to call a
    // scan incomplete when every number found fits the cap.
    EXPECT_EQ(scan.pages, 40000);
    EXPECT_TRUE(scan.complete);
    EXPECT_EQ(scan_page_objects(whole, 64 * mib).pages, 40000);
}

// The object numbers kept are within the cap: past it the count is what
// was kept, and not complete.
TEST(PageObjectScan, KeepsNumbersWithinTheCap) {
    // Even at four bytes a number, 40,000 of them take 160,000 bytes, well over the cap of 65,536.
    const std::string pages = numbered_objects(1, 40000, "<</Type/Page>>");
    const PageObjectScan capped = scan_page_objects(pages, 64 * 1024);
    EXPECT_FALSE(capped.complete);
    // Only bounds are checked, because the exact count depends on how the numbers are stored and
    // how that storage grows.
    EXPECT_GT(capped.pages, 0);
    EXPECT_LT(capped.pages, 40000);
    // Duplicates take no room once dropped.
    const PageObjectScan duplicates = scan_page_objects(repeated(numbered_objects(1, 1000, "<</Type/Page>>"), 40), 64 * 1024);
    // This input also has 40,000 page objects under the same cap, but only 1,000 different
    // numbers. A scan that kept each occurrence would run out of room as the one above does.
    EXPECT_TRUE(duplicates.complete);
    EXPECT_EQ(duplicates.pages, 1000);
}

// Inputs on which a scan that rereads what it has read, or keeps a stack
// of nesting, would take a long time or much memory: each is read once.
TEST(PageObjectScan, PathologicalInputsAreReadOnce) {
    const std::string page = "<< /Type /Page >>";
    std::string header;
    // Every member is given offset 0, so all 100,000 numbers name the one dictionary that follows,
    // and each counts as a page of its own.
    for (int member = 1; member <= 100000; ++member) header += std::to_string(member) + " 0 ";
    // The million spaces make rereading costly: a scan that went through the rest of the data once
    // per member would touch about 100,000 times a megabyte.
    const std::string stream_data = header + "\n" + page + repeated(" ", 1000000);
    // There is no /Filter, so the data is read as it stands. /First points at the newline before
    // the dictionary, which is skipped as whitespace.
    const std::string same_offsets = "20 0 obj << /Type /ObjStm /N 100000 /First " + std::to_string(header.size()) + " /Length " +
                   std::to_string(stream_data.size()) + " >>\nstream\n" + stream_data + "\nendstream endobj";
    // No row measures time, so a scan that rereads its input shows up as a run that does not
    // finish, not as a failed check.
    expect_scans(
        {
            {"strings that never close", repeated("1 0 obj <<(", 200000) + "2 0 obj" + page, 1},
            {"dictionaries nested a million deep", "1 0 obj" + repeated("<<", 1000000) + "/Type /Page", 0},
            {"nested a million deep and closed",
             "1 0 obj<< /A " + repeated("[", 1000000) + repeated("]", 1000000) + " /Type /Page >>", 1},
            {"a long array", "1 0 obj << /Kids [" + repeated("1 0 R ", 300000) + "] /Type /Page >>", 1},
            {"obj words in a long stream of no end", "5 0 obj<</Length 1 0 R>>stream\n" + repeated("obj ", 500000), 0},
            {"obj words between dictionaries", repeated("1 0 obj obj obj << obj", 100000), 0},
            {"streams with no end", repeated("1 0 obj<<>>stream\n", 100000), 0},
            {"a comment of a megabyte", "%" + repeated("obj ", 250000) + "\n1 0 obj" + page, 1},
            {"an object stream whose members share one offset", same_offsets, 100000},
        },
        256 * mib);
}

// A temporary file of `bytes`, open for reading; removed at the end.
class TemporaryDocument {
public:
    // A failure leaves fd() at -1 instead of throwing, so a test has to assert on fd() before
    // using it. Writing leaves the file offset at the end, which means a reader has to map the
    // file or read by position.
    explicit TemporaryDocument(const std::string& bytes) {
        // mkstemp writes the chosen name into this buffer, so it has to be an array of its own and
        // not a pointer to a literal.
        char path[] = "/tmp/page_object_scan_XXXXXX";
        fd_ = mkstemp(path);
        // The name is removed at once, while the open descriptor keeps the contents. Nothing stays
        // in /tmp even if the test crashes.
        unlink(path);
        if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            close(fd_);
            // This marks the file as unusable and also keeps the destructor from closing the
            // descriptor a second time.
            fd_ = -1;
        }
    }
    // A copy would close the same descriptor twice, possibly after its number had been given to
    // another file.
    TemporaryDocument(const TemporaryDocument&) = delete;
    TemporaryDocument& operator=(const TemporaryDocument&) = delete;
    ~TemporaryDocument() {
        if (fd_ >= 0) close(fd_);
    }
    // The descriptor stays owned by this object, which has to outlive any reading of it. The tests
    // declare the document before its ScanReading, so it is destroyed after it.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The deadline is generous so that a slow machine does not cut a scan short, yet finite so that a
// hung child fails the test.
CountClock::time_point in_a_minute() { return CountClock::now() + std::chrono::minutes(1); }

TEST(ScanReading, ScansInAChildUnderItsCeilings) {
    // The 300 pages in the object stream and the 2,000 numbered from 1000 make 2,300. The second
    // group starts that high to stay clear of the first, since a shared number would count once.
    const std::string document = paged_object_stream_pdf(300, 0) + numbered_objects(1000, 2000, "<</Type/Page>>");
    TemporaryDocument file(document);
    ASSERT_GE(file.fd(), 0);
    ScanReading reading(file.fd(), 64, 10);
    const PageObjectScan scan = reading.result(in_a_minute());
    EXPECT_EQ(scan.pages, 2300);
    EXPECT_TRUE(scan.complete);
    EXPECT_TRUE(reading.ended());

    // Under a ceiling of 1 MiB the numbers of 200,000 pages do not fit.
    TemporaryDocument many(numbered_objects(1, 200000, "<</Type/Page>>"));
    ASSERT_GE(many.fd(), 0);
    // Kept as 64-bit values, 200,000 numbers would take 1,600,000 bytes against the 1,048,576 of
    // this ceiling.
    ScanReading capped(many.fd(), 1, 10);
    const PageObjectScan capped_scan = capped.result(in_a_minute());
    EXPECT_FALSE(capped_scan.complete);
    EXPECT_LT(capped_scan.pages, 200000);
}

TEST(ScanReading, AScanCutShortGivesWhatItHadFound) {
    // Not a file it can map: nothing found.
    int channel[2];
    // A pipe has a descriptor like a file but cannot be mapped, so the scan fails before it reads
    // anything. That must come back as an incomplete count of 0 and not as a document without
    // pages.
    ASSERT_EQ(pipe(channel), 0);
    {
        ScanReading reading(channel[0], 64, 10);
        const PageObjectScan scan = reading.result(in_a_minute());
        EXPECT_EQ(scan.pages, 0);
        EXPECT_FALSE(scan.complete);
    }
    close(channel[0]);
    close(channel[1]);

    // A page, and past 32 MiB of nothing (which the scan tells of the page
    // after) an object before a sparse terabyte that it cannot have read
    // by its deadline: once it tells of the page, it is stopped where it is.
    TemporaryDocument huge("1 0 obj << /Type /Page >> endobj\n");
    ASSERT_GE(huge.fd(), 0);
    const std::string object = "2 0 obj << >> endobj\n";
    // Writing by position leaves a hole between the first page and this object. The hole reads as
    // zeros and takes hardly any disk space.
    ASSERT_EQ(pwrite(huge.fd(), object.data(), object.size(), 32 << 20), static_cast<ssize_t>(object.size()));
    // Extending the file adds a hole up to 2^40 bytes. The 64-bit one is needed, since shifting an
    // int by 40 is undefined. A file system that refuses such a size skips the test and does not
    // fail it.
    if (ftruncate(huge.fd(), std::int64_t{1} << 40) != 0) GTEST_SKIP() << "no sparse file of a terabyte in /tmp";
    ScanReading reading(huge.fd(), 64, 10);
    // The loop polls every 10 ms for at most 6,000 rounds, about a minute. Without it the deadline
    // below could pass before the child had told of its page, and the count would be 0 or 1 by
    // chance.
    for (int wait = 0; wait < 6000 && reading.pages_so_far() == 0; ++wait) usleep(10000);
    // The deadline is already reached, so the child is stopped and what it had told so far is the
    // result.
    const PageObjectScan scan = reading.result(CountClock::now());
    EXPECT_EQ(scan.pages, 1);
    EXPECT_FALSE(scan.complete);
    EXPECT_TRUE(reading.ended());
    // And one given up without a result is stopped and reaped as it ends:
    // the test is left with no child, running or not yet waited for.
    { ScanReading abandoned(huge.fd(), 64, 10); }
    // With WNOHANG, 0 would mean a child still running and a positive number one that had ended
    // but was not reaped. Only -1 with ECHILD means there is no child at all.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
