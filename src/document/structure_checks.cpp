#include "document/structure_checks.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The file starts with its header. libqpdf counts every offset from the
// header, Ghostscript from the file's first byte: with bytes before the
// header, each can find objects of its own at the same offsets.
bool starts_with_header(std::string_view bytes) { return bytes.substr(0, 5) == "%PDF-"; }

// No object number has two generations in the cross-reference. libqpdf
// follows a reference to the generation it names, Ghostscript to the newest
// definition of the number whatever its generation: a catalog pointing to
// `2 1 R` leads libqpdf to one tree and Ghostscript to another.
bool one_generation_each(const std::map<QPDFObjGen, QPDFXRefEntry>& table) {
    int previous = -1;
    for (const auto& [id, entry] : table) {
        if (id.getObj() == previous) return false;
        previous = id.getObj();
    }
    return true;
}

// The object numbers that the header of object stream `stream` lists, in
// order; false when it cannot be read as /N pairs of whole numbers.
bool listed_objects(QPDF& pdf, int stream, std::vector<int>& listed) {
    QPDFObjectHandle handle = pdf.getObjectByID(stream, 0);
    if (!handle.isStream()) return false;
    QPDFObjectHandle count = handle.getDict().getKey("/N");
    if (!count.isInteger() || count.getIntValue() < 0) return false;
    const std::shared_ptr<Buffer> data = handle.getStreamData(qpdf_dl_generalized);
    const char* at = reinterpret_cast<const char*>(data->getBuffer());
    const char* const end = at + data->getSize();
    const auto next_number = [&](long long& number) {
        while (at < end && is_space(*at)) ++at;
        const auto [after, error] = std::from_chars(at, end, number);
        if (error != std::errc()) return false;
        at = after;
        return true;
    };
    for (long long i = 0; i < count.getIntValue(); ++i) {
        long long number = 0;
        long long offset = 0;
        if (!next_number(number) || !next_number(offset)) return false;
        listed.push_back(static_cast<int>(number));
    }
    return true;
}

// Each object stored in an object stream is listed once in all object
// streams together, at the place the cross-reference gives. libqpdf finds
// a stored object by its number in the stream's header, Ghostscript by its
// place: an object listed twice, or at another place, can be two objects.
bool each_stored_object_once(QPDF& pdf, const std::map<QPDFObjGen, QPDFXRefEntry>& table) {
    std::map<int, std::vector<int>> streams;
    for (const auto& [id, entry] : table) {
        if (entry.getType() == 2) streams.emplace(entry.getObjStreamNumber(), std::vector<int>{});
    }
    std::set<int> seen;
    for (auto& [stream, listed] : streams) {
        if (!listed_objects(pdf, stream, listed)) return false;
        for (const int number : listed) {
            if (!seen.insert(number).second) return false;
        }
    }
    for (const auto& [id, entry] : table) {
        if (entry.getType() != 2) continue;
        const std::vector<int>& listed = streams[entry.getObjStreamNumber()];
        const int index = entry.getObjStreamIndex();
        if (index < 0 || static_cast<std::size_t>(index) >= listed.size() || listed[index] != id.getObj()) {
            return false;
        }
    }
    return true;
}

// The dictionary that starts at `at` in `bytes` ("<<" to its ">>"), or
// empty. Strings are skipped whole: they may hold either bracket.
std::string_view dictionary_at(std::string_view bytes, std::size_t at) {
    if (bytes.substr(at, 2) != "<<") return {};
    int depth = 0;
    for (std::size_t i = at; i + 1 < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '(') {
            int nesting = 0;
            for (; i < bytes.size(); ++i) {
                if (bytes[i] == '\\') {
                    ++i;
                } else if (bytes[i] == '(') {
                    ++nesting;
                } else if (bytes[i] == ')' && --nesting == 0) {
                    break;
                }
            }
        } else if (c == '<' && bytes[i + 1] == '<') {
            ++depth;
            ++i;
        } else if (c == '>' && bytes[i + 1] == '>') {
            ++i;
            if (--depth == 0) return bytes.substr(at, i + 1 - at);
        }
    }
    return {};
}

// The offset after the last "startxref", or -1.
long long last_startxref(std::string_view bytes) {
    const std::size_t at = bytes.rfind("startxref");
    if (at == std::string_view::npos) return -1;
    std::size_t digits = at + 9;
    while (digits < bytes.size() && is_space(bytes[digits])) ++digits;
    long long offset = -1;
    std::from_chars(bytes.data() + digits, bytes.data() + bytes.size(), offset);
    return offset;
}

enum class SectionForm { table, stream };

// One section of the cross-reference chain: its form and its dictionary
// (the trailer, or the stream's), read by libqpdf.
bool read_section(QPDF& pdf, std::string_view bytes, long long offset, SectionForm& form,
                  QPDFObjectHandle& dictionary) {
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return false;
    std::size_t at = static_cast<std::size_t>(offset);
    while (at < bytes.size() && is_space(bytes[at])) ++at;
    if (bytes.substr(at, 4) == "xref") {
        form = SectionForm::table;
        const std::size_t trailer = bytes.find("trailer", at);
        if (trailer == std::string_view::npos) return false;
        std::size_t start = trailer + 7;
        while (start < bytes.size() && is_space(bytes[start])) ++start;
        const std::string_view text = dictionary_at(bytes, start);
        if (text.empty()) return false;
        dictionary = QPDFObjectHandle::parse(&pdf, std::string(text), "trailer");
        return dictionary.isDictionary();
    }
    // "N G obj": a cross-reference stream, an object libqpdf has read.
    long long number = 0;
    long long generation = 0;
    const char* const end = bytes.data() + bytes.size();
    auto [after_number, error] = std::from_chars(bytes.data() + at, end, number);
    if (error != std::errc() || after_number == end || *after_number != ' ') return false;
    auto [after_generation, error2] = std::from_chars(after_number + 1, end, generation);
    if (error2 != std::errc() || number < 1 || number > INT32_MAX || generation < 0 || generation > 65535) return false;
    form = SectionForm::stream;
    QPDFObjectHandle stream = pdf.getObjectByID(static_cast<int>(number), static_cast<int>(generation));
    if (!stream.isStream()) return false;
    dictionary = stream.getDict();
    return true;
}

// The cross-reference chain, from startxref along each section's /Prev, is
// of one form, and only its newest section is hybrid (/XRefStm). Where a
// table follows a stream, or a hybrid section sits behind /Prev,
// Ghostscript 10.0 gives up on the chain and rebuilds the cross-reference
// from the objects it finds, where an older section's objects can win.
bool plain_cross_reference_chain(QPDF& pdf, std::string_view bytes) {
    constexpr int sections_max = 10000;
    std::set<long long> visited;
    long long offset = last_startxref(bytes);
    bool first = true;
    SectionForm chain_form = SectionForm::table;
    for (int sections = 0; offset >= 0; ++sections) {
        if (sections == sections_max || !visited.insert(offset).second) return false;
        SectionForm form;
        QPDFObjectHandle dictionary;
        if (!read_section(pdf, bytes, offset, form, dictionary)) return false;
        if (first) chain_form = form;
        if (form != chain_form || (!first && dictionary.hasKey("/XRefStm"))) return false;
        first = false;
        QPDFObjectHandle previous = dictionary.getKey("/Prev");
        if (previous.isNull()) break;
        if (!previous.isInteger()) return false;
        offset = previous.getIntValue();
    }
    return true;
}

// The catalog is no portfolio. Ghostscript draws a portfolio's embedded
// documents in place of its cover document, whose page tree is the walk's.
bool no_collection(QPDF& pdf) { return !pdf.getRoot().hasKey("/Collection"); }

}  // namespace

bool has_single_reading(QPDF& pdf, std::string_view bytes) {
    if (!starts_with_header(bytes) || !no_collection(pdf)) return false;
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    return one_generation_each(table) && each_stored_object_once(pdf, table) &&
           plain_cross_reference_chain(pdf, bytes);
}
