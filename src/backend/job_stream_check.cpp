#include "backend/job_stream_check.h"

#include <algorithm>
#include <cstdint>

#include "options/secret_options.h"
#include "stream/job_stream_layout.h"

namespace {

constexpr std::size_t largest_size_digits = 10;

// The PJL commands a filter's header holds between its first line and the
// last, besides the size line.
constexpr std::string_view header_commands[] = {"@PJL COMMENT ", "@PJL SET "};

bool is_text_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7f;
}

bool is_ticket_byte(char c) { return c == '\t' || is_text_byte(c); }

// The size a size line announces, or -1 when the line is no size line of
// the filter's form.
std::int64_t announced_size_of(std::string_view line) {
    if (!line.starts_with(job_stream_size_line) || !line.ends_with(job_stream_size_line_end)) return -1;
    line.remove_prefix(job_stream_size_line.size());
    line.remove_suffix(job_stream_size_line_end.size());
    if (line.empty() || line.size() > largest_size_digits) return -1;
    std::int64_t size = 0;
    for (char c : line) {
        if (c < '0' || c > '9') return -1;
        size = size * 10 + (c - '0');
    }
    return size <= UINT32_MAX ? size : -1;
}

// Takes a whole header line; false when a filter's header has no such line.
bool take_header_line(StreamCheck& check, std::string_view line) {
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (!is_text_byte(line[i])) return false;
    }
    if (line == job_stream_enter_pdf) {
        if (check.announced_size < 0) return false;
        check.phase = StreamPhase::ticket_start;
        return true;
    }
    if (line.starts_with(job_stream_size_line)) {
        if (check.announced_size >= 0) return false;
        check.announced_size = announced_size_of(line);
        return check.announced_size >= 0;
    }
    return std::any_of(std::begin(header_commands), std::end(header_commands),
                       [&](std::string_view command) { return line.starts_with(command); });
}

// The fixed piece a phase reads, or empty for a phase of lines.
std::string_view fixed_piece(StreamPhase phase) {
    switch (phase) {
    case StreamPhase::stream_start: return job_stream_start;
    case StreamPhase::ticket_start: return job_ticket_start;
    case StreamPhase::trailer: return job_stream_trailer;
    default: return {};
    }
}

StreamPhase phase_after_piece(StreamPhase phase) {
    switch (phase) {
    case StreamPhase::stream_start: return StreamPhase::header_line;
    case StreamPhase::ticket_start: return StreamPhase::ticket_line;
    default: return StreamPhase::stream_start;
    }
}

// Passes on the bytes held so far: the header and ticket once both are
// whole, or the trailer.
void pass_held(StreamCheck& check, std::string& passed) {
    passed += check.held;
    forget_held(check);
}

// Takes one byte of a header, ticket or trailer.
bool take_byte(StreamCheck& check, char c, std::string& passed) {
    // Room for all up front: a hold key in the header is never left behind
    // in storage the string let go of.
    if (check.held.capacity() < stream_held_capacity) check.held.reserve(stream_held_capacity);
    check.held += c;
    const std::size_t read = check.held.size() - check.piece_start;
    if (const std::string_view piece = fixed_piece(check.phase); !piece.empty()) {
        if (c != piece[read - 1]) return false;
        if (read < piece.size()) return true;
        if (check.phase == StreamPhase::stream_start) check.announced_size = -1;
        if (check.phase == StreamPhase::trailer) {
            pass_held(check, passed);
        }
        check.phase = phase_after_piece(check.phase);
        check.piece_start = check.held.size();
        return true;
    }
    const bool header = check.phase == StreamPhase::header_line;
    if (header ? check.held.size() > pjl_header_capacity : check.held.size() + 1 > stream_held_capacity) {
        return false;
    }
    if (c != '\n') return header || is_ticket_byte(c);
    const std::string_view line = std::string_view(check.held).substr(check.piece_start);
    check.piece_start = check.held.size();
    if (header) return take_header_line(check, line);
    for (char b : line.substr(0, line.size() - 1)) {
        if (!is_ticket_byte(b)) return false;
    }
    if (line == job_ticket_end) {
        pass_held(check, passed);
        check.document_left = static_cast<std::uint64_t>(check.announced_size);
        check.phase = check.document_left > 0 ? StreamPhase::document : StreamPhase::trailer;
    }
    return true;
}

}  // namespace

bool check_stream_chunk(StreamCheck& check, std::string_view chunk, std::string& passed) {
    while (!chunk.empty()) {
        if (check.phase == StreamPhase::foreign) return false;
        if (check.phase == StreamPhase::document) {
            const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(check.document_left, chunk.size()));
            passed.append(chunk.substr(0, taken));
            chunk.remove_prefix(taken);
            check.document_left -= taken;
            if (check.document_left == 0) check.phase = StreamPhase::trailer;
            continue;
        }
        if (!take_byte(check, chunk.front(), passed)) {
            forget_held(check);
            check.phase = StreamPhase::foreign;
            return false;
        }
        chunk.remove_prefix(1);
    }
    return check.phase != StreamPhase::foreign;
}

bool stream_check_complete(const StreamCheck& check) {
    return check.phase == StreamPhase::stream_start && check.held.empty();
}

void forget_held(StreamCheck& check) {
    wipe_secret(check.held.data(), check.held.size());
    check.held.clear();
    check.piece_start = 0;
}
