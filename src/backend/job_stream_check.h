// The check that a job's data on the backend's standard input is nothing
// but job streams the filter wrote (stream/job_stream_layout.h), one after
// another. The scheduler starts a job's backend once, for its first
// document, and pipes every later one into it, a raw one too, however the
// first went: the check lets a job's data reach the printer only as the
// filter's streams. Pure: a state machine over the chunks as they come.
// The header and the ticket are held until they are whole and checked; the
// document's bytes pass as they come, by the size the header announces,
// unread; the trailer is held until it is whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/pjl_header.h"

// The longest ticket taken: the filter's are a few kilobytes.
inline constexpr std::size_t stream_ticket_capacity = 65536;
// The most a stream holds back: its header and ticket, and one byte.
inline constexpr std::size_t stream_held_capacity = pjl_header_capacity + stream_ticket_capacity + 1;

enum class StreamPhase : std::int32_t {
    stream_start,  // between streams: the next byte starts a stream, or the data ends
    header_line,   // inside the PJL header, after its first line
    ticket_start,
    ticket_line,
    document,      // the announced bytes, passed unread
    trailer,
    foreign,       // a byte that is no part of a filter's stream: nothing more passes
};

struct StreamCheck {
    StreamPhase phase = StreamPhase::stream_start;
    std::string held;                 // the stream's bytes checked so far and not yet passed on
    std::size_t piece_start = 0;      // where in `held` the line or fixed piece being read began
    std::int64_t announced_size = -1;  // the header's size line, once read
    std::uint64_t document_left = 0;
};

// Checks `chunk`, the data's next bytes, and appends to `passed` those that
// may go on to the printer now. Returns false once a byte is not part of a
// filter's stream; `passed` then holds only what came before that
// stream, and no later call passes anything.
bool check_stream_chunk(StreamCheck& check, std::string_view chunk, std::string& passed);

// Whether data that ends now ended between whole streams.
bool stream_check_complete(const StreamCheck& check);

// Clears the held bytes (the header may hold a secure job's hold key).
void forget_held(StreamCheck& check);
