#include "document/structure_checks.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <charconv>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace {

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
        while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t' || *at == '\f' || *at == '\0')) ++at;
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

// The catalog is no portfolio. Ghostscript draws a portfolio's embedded
// documents in place of its cover document, whose page tree is the walk's.
bool no_collection(QPDF& pdf) { return !pdf.getRoot().hasKey("/Collection"); }

}  // namespace

bool has_single_reading(QPDF& pdf, std::string_view bytes) {
    if (!starts_with_header(bytes) || !no_collection(pdf)) return false;
    const std::map<QPDFObjGen, QPDFXRefEntry> table = pdf.getXRefTable();
    return one_generation_each(table) && each_stored_object_once(pdf, table);
}
