#include "document/page_object_scan.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "document/bounded_inflate.h"
#include "document/dictionary_facts.h"
#include "document/pdf_text.h"

// How the scan stays linear: the file is read once, front to back, for
// `N G obj`; the dictionary after one is read only up to the next `obj`
// that may end another such header, so no byte is read by two
// dictionaries, and a dictionary that does not close there (a string left
// open, a cut file) is no page, the scan going on right after its `obj`.
// Searches for `endstream` and `obj` keep what they last found, as the
// file is read forwards.
using namespace pdf_text;

namespace {

constexpr std::size_t none = std::string_view::npos;

// Inflating is at most this many times the document's size in all (beyond
// the memory cap), so that small streams that inflate hugely cannot make a
// scan run long.
constexpr std::uint64_t inflated_per_document_byte = 16;

// The object numbers found as pages, in a sorted vector that is sorted
// again as it fills, within a byte cap of its own.
class PageNumbers {
public:
    explicit PageNumbers(std::uint64_t cap_bytes) : cap_entries_(cap_bytes / sizeof(std::uint64_t)) {}

    void add(std::uint64_t number) {
        if (full_) return;
        if (numbers_.size() == numbers_.capacity() && !make_room()) {
            full_ = true;
            return;
        }
        numbers_.push_back(number);
    }
    std::int64_t count() {
        tidy();
        return static_cast<std::int64_t>(numbers_.size());
    }
    std::uint64_t bytes() const { return numbers_.capacity() * sizeof(std::uint64_t); }
    bool full() const { return full_; }

private:
    void tidy() {
        std::sort(numbers_.begin(), numbers_.end());
        numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
    }
    // Room for more numbers: duplicates dropped, and where that leaves
    // the vector more than half full, one of twice the size beside it (both
    // within the cap while the numbers move).
    bool make_room() {
        tidy();
        const std::uint64_t held = numbers_.capacity();
        if (held > 0 && numbers_.size() <= held / 2) return true;
        const std::uint64_t room = cap_entries_ > held ? cap_entries_ - held : 0;
        const std::uint64_t wanted = std::min<std::uint64_t>(std::max<std::uint64_t>(4096, 2 * held), room);
        if (wanted < 2 * numbers_.size() || wanted == 0) return false;
        try {
            std::vector<std::uint64_t> larger;
            larger.reserve(wanted);
            larger.assign(numbers_.begin(), numbers_.end());
            numbers_.swap(larger);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::uint64_t cap_entries_;
    std::vector<std::uint64_t> numbers_;
    bool full_ = false;
};

// Where a search for a word last ended, as the scan reads the file
// forwards: a search from a place before that answer gives it again.
struct SearchMemory {
    std::size_t from = none;
    std::size_t found = none;
};

class Scan {
public:
    Scan(std::string_view file, std::uint64_t memory_bytes, std::atomic<std::int64_t>* pages_so_far)
        : file_(file), memory_bytes_(memory_bytes), numbers_(memory_bytes),
          inflate_left_(memory_bytes + inflated_per_document_byte * file.size()), pages_so_far_(pages_so_far) {}

    PageObjectScan run() {
        read_file();
        PageObjectScan scan;
        scan.pages = numbers_.count();
        scan.complete = !numbers_.full() && !left_out_;
        if (pages_so_far_ != nullptr) pages_so_far_->store(scan.pages, std::memory_order_relaxed);
        return scan;
    }

private:
    // The file front to back: whitespace and comments skipped, runs of
    // regular characters read as words, the last two of them kept where
    // they are whole numbers, for the `obj` after them.
    void read_file() {
        std::int64_t number = -1;
        std::int64_t generation = -1;
        std::size_t at = 0;
        const std::size_t size = file_.size();
        while (at < size) {
            if (at >= next_report_) report(at);
            const unsigned char c = byte_at(file_, at);
            if (is_whitespace(c)) {
                ++at;
                continue;
            }
            if (c == '%') {
                at = comment_end(file_, at, size);
                continue;
            }
            if (!is_regular(c)) {
                number = generation = -1;
                ++at;
                continue;
            }
            const std::size_t end = regular_run_end(file_, at, size);
            const std::string_view word = file_.substr(at, end - at);
            at = end;
            if (word == "obj" && number >= 0 && generation >= 0) {
                at = read_object(static_cast<std::uint64_t>(number), at);
                number = generation = -1;
                continue;
            }
            number = generation;
            generation = whole_number(word);
        }
    }

    // Stores the pages found so far, and when to do so again: after more
    // of the file than the numbers held take (so that sorting them stays
    // within a constant share of the scan's time).
    void report(std::size_t at) {
        constexpr std::size_t report_bytes_min = 16 << 20;
        if (pages_so_far_ == nullptr) {
            next_report_ = none;
            return;
        }
        pages_so_far_->store(numbers_.count(), std::memory_order_relaxed);
        next_report_ = at + std::max<std::uint64_t>(report_bytes_min, 64 * numbers_.bytes());
    }

    // The object of `number` whose `obj` ends at `at`; gives where the scan
    // goes on.
    std::size_t read_object(std::uint64_t number, std::size_t at) {
        const DictionaryFacts facts = dictionary_at(file_, at, next_obj_token(at));
        if (!facts.closed) return at;
        if (facts.is_page) numbers_.add(number);
        std::size_t data = past_whitespace_and_comments(file_, facts.end, file_.size());
        if (file_.compare(data, 6, "stream") != 0 || (data + 6 < file_.size() && is_regular(byte_at(file_, data + 6)))) {
            return facts.end;
        }
        data += 6;
        if (file_.compare(data, 2, "\r\n") == 0) {
            data += 2;
        } else if (data < file_.size() && (file_[data] == '\n' || file_[data] == '\r')) {
            ++data;
        }
        std::size_t data_end = none;
        std::size_t resume = none;
        if (facts.length >= 0 && static_cast<std::uint64_t>(facts.length) <= file_.size() - data) {
            const std::size_t after = data + static_cast<std::size_t>(facts.length);
            std::size_t mark = after;
            while (mark < file_.size() && is_whitespace(byte_at(file_, mark))) ++mark;
            if (file_.compare(mark, 9, "endstream") == 0) {
                data_end = after;
                resume = mark + 9;
            }
        }
        if (data_end == none) {
            const std::size_t mark = search(endstream_, "endstream", data);
            // Without an end, the data is not skipped: what follows may be
            // objects still.
            data_end = mark == none ? file_.size() : mark;
            resume = mark == none ? data : mark + 9;
        }
        if (facts.is_object_stream) read_object_stream(facts, file_.substr(data, data_end - data));
        return resume;
    }

    // Whether the `obj` at `at` is a token that may end `N G obj`: after a
    // digit, or at the start of a line (where a comment came before it).
    // Every `obj` that the file's reading takes for a header is one.
    bool may_end_an_object_header(std::size_t at) const {
        if (at + 3 < file_.size() && is_regular(byte_at(file_, at + 3))) return false;
        while (at > 0 && is_whitespace(byte_at(file_, at - 1))) {
            --at;
            if (file_[at] == '\n' || file_[at] == '\r') return true;
        }
        return at > 0 && file_[at - 1] >= '0' && file_[at - 1] <= '9';
    }

    // Where the next `obj` that may end an object header starts, from
    // `from`; the file's size when there is none.
    std::size_t next_obj_token(std::size_t from) {
        if (obj_.from != none && from >= obj_.from && from <= obj_.found) return obj_.found;
        std::size_t at = from;
        for (;;) {
            at = file_.find("obj", at);
            if (at == none) {
                at = file_.size();
                break;
            }
            if (may_end_an_object_header(at)) break;
            at += 1;
        }
        obj_ = {from, at};
        return at;
    }

    std::size_t search(SearchMemory& memory, std::string_view word, std::size_t from) {
        if (memory.from != none && from >= memory.from && (memory.found == none || from <= memory.found)) {
            return memory.found;
        }
        memory = {from, file_.find(word, from)};
        return memory.found;
    }

    // The members of an object stream that are pages. Its header gives each
    // member's number and offset; the dictionaries are read in the order
    // of their offsets, each up to the next, so that however the header
    // lies no byte is read twice.
    void read_object_stream(const DictionaryFacts& facts, std::string_view data) {
        if (facts.objects == 0) return;
        // Members whose numbers or offsets cannot be read are left out.
        if (facts.objects < 0 || facts.first < 0 || facts.filter == StreamFilter::other) {
            left_out_ = true;
            return;
        }
        InflatedData inflated;
        std::string_view content = data;
        if (facts.filter == StreamFilter::flate) {
            // Growing the buffer holds the old one beside the new one.
            inflated = inflate_within(data, std::min(memory_left() / 3 * 2, inflate_left_));
            // What a stream skipped past the cap inflated counts too.
            inflate_left_ -= std::min<std::uint64_t>(inflated.text().size(), inflate_left_);
            if (inflated.past_cap()) {
                left_out_ = true;
                return;
            }
            content = inflated.text();
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> members;  // offset, number
        if (!read_header(facts, content, inflated.bytes_held(), members)) {
            left_out_ = true;
            return;
        }
        std::sort(members.begin(), members.end());
        const std::uint64_t first = static_cast<std::uint64_t>(facts.first);
        for (std::size_t member = 0; member < members.size();) {
            const std::uint64_t offset = members[member].first;
            std::size_t next = member;
            while (next < members.size() && members[next].first == offset) ++next;
            const std::uint64_t limit = next < members.size() ? first + members[next].first : content.size();
            if (first + offset < content.size()) {
                const bool page = dictionary_at(content, first + offset, std::min<std::uint64_t>(limit, content.size())).is_page;
                for (; page && member < next; ++member) numbers_.add(members[member].second);
            }
            member = next;
        }
    }

    // The header's pairs of numbers, up to /N of them, within what the cap
    // leaves beside the inflated data (`held` bytes).
    bool read_header(const DictionaryFacts& facts, std::string_view content, std::uint64_t held,
                     std::vector<std::pair<std::uint64_t, std::uint64_t>>& members) {
        const std::size_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(facts.first), content.size());
        const std::uint64_t room = memory_left() > held ? (memory_left() - held) / 2 : 0;
        std::size_t at = 0;
        try {
            while (members.size() < static_cast<std::uint64_t>(facts.objects)) {
                const Token number = next_token(content, at, end);
                const Token offset = next_token(content, number.end, end);
                if (number.kind != TokenKind::integer || offset.kind != TokenKind::integer) break;
                if ((members.size() + 1) * sizeof members[0] > room) return false;
                members.emplace_back(offset.value, number.value);
                at = offset.end;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    std::uint64_t memory_left() const {
        return memory_bytes_ > numbers_.bytes() ? memory_bytes_ - numbers_.bytes() : 0;
    }

    std::string_view file_;
    std::uint64_t memory_bytes_;
    PageNumbers numbers_;
    std::uint64_t inflate_left_;
    bool left_out_ = false;
    SearchMemory obj_;
    SearchMemory endstream_;
    std::atomic<std::int64_t>* pages_so_far_;
    std::size_t next_report_ = 0;
};

}  // namespace

PageObjectScan scan_page_objects(std::string_view document, std::uint64_t memory_bytes,
                                 std::atomic<std::int64_t>* pages_so_far) {
    return Scan(document, memory_bytes, pages_so_far).run();
}
