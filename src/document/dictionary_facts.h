// What the top level of a dictionary in PDF text says, of what the linear
// scan for page objects needs: its /Type, and a stream's /Length, /Filter,
// /N and /First where they are direct. Read token by token up to a limit,
// nesting kept as a depth, not a stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class StreamFilter { none, flate, other };

// What a dictionary's top level says, of what the scan needs.
struct DictionaryFacts {
    bool closed = false;
    std::size_t end = 0;  // just past its >>
    bool is_page = false;
    bool is_object_stream = false;
    std::int64_t length = -1;  // a direct /Length
    std::int64_t objects = -1;  // a direct /N
    std::int64_t first = -1;    // a direct /First
    StreamFilter filter = StreamFilter::none;
};

// The object at `at` read as a dictionary up to `limit`; not closed when it
// is none, or does not close before the limit or a keyword that never
// stands inside one (obj, endobj, stream, endstream).
DictionaryFacts dictionary_at(std::string_view text, std::size_t at, std::size_t limit);
