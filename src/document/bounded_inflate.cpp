/*
 * Inflates in one loop: grow the output block when it is full, refill zlib's input when it is used
 * up, then inflate into the room left. The loop ends at the stream's end, at damaged or cut input,
 * at the cap or when memory runs out, and what was inflated so far stays in the result.
 */
#include "document/bounded_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

InflatedData inflate_within(std::string_view data, std::uint64_t cap) {
    InflatedData out;
    z_stream stream{};
    // zlib fails to start only for want of memory.
    if (inflateInit(&stream) != Z_OK) {
        out.past_cap_ = true;
        return out;
    }
    std::size_t fed = 0;
    for (;;) {
        if (out.size_ == out.held_) {
            if (out.held_ >= cap) {
                out.past_cap_ = true;
                break;
            }
            // The block starts at 65536 bytes and doubles, cut to the cap: a cap of 100000 gives
            // 65536, then 100000 bytes.
            const std::size_t larger = static_cast<std::size_t>(std::min<std::uint64_t>(cap, std::max<std::size_t>(65536, 2 * out.held_)));
            char* moved = static_cast<char*>(std::realloc(out.bytes_.get(), larger));
            if (moved == nullptr) {
                out.past_cap_ = true;
                break;
            }
            // realloc has already disposed of the old block, so the pointer is let go without
            // freeing it.
            out.bytes_.release();
            out.bytes_.reset(moved);
            out.held_ = larger;
        }
        if (stream.avail_in == 0 && fed < data.size()) {
            // zlib counts its input in a uInt, so longer data goes in by pieces.
            const std::size_t piece = std::min<std::size_t>(data.size() - fed, UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        const std::size_t room = std::min<std::size_t>(out.held_ - out.size_, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(out.bytes_.get() + out.size_);
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.size_ += room - stream.avail_out;
        if (status == Z_STREAM_END) break;
        if (status == Z_MEM_ERROR) out.past_cap_ = true;
        // Z_BUF_ERROR only means that no progress was possible, not that the data is damaged.
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        // No more input, and room left over: the data ends early.
        if (stream.avail_in == 0 && fed == data.size() && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    return out;
}
