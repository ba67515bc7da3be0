// zlib data (a /FlateDecode stream's) inflated into memory of at most a
// given size, for the linear scan's reading of object streams.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

class InflatedData {
public:
    std::string_view text() const { return {bytes_.get(), size_}; }
    // Whether there was more than the cap (`text` then holds the cap's
    // worth), or no memory to inflate into.
    bool past_cap() const { return past_cap_; }
    std::uint64_t bytes_held() const { return held_; }

private:
    friend InflatedData inflate_within(std::string_view data, std::uint64_t cap);
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<char, Free> bytes_;
    std::size_t size_ = 0;
    std::size_t held_ = 0;
    bool past_cap_ = false;
};

// `data` inflated, at most `cap` bytes of it; damaged or cut data gives
// what inflated before the damage. The memory it holds grows by doubling,
// so growing holds the old block beside the new one for a moment.
InflatedData inflate_within(std::string_view data, std::uint64_t cap);
