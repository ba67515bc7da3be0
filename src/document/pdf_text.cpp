/*
 * Reads PDF text one token at a time, without building any structure. next_token skips whitespace
 * and comments, chooses a kind from the first character and finds the end with the scanning
 * helpers. A caller goes on from each token's end until the kind is `end`. Nothing is kept between
 * calls, and text is indexed directly, so `limit` must not exceed its size.
 */
#include "document/pdf_text.h"

namespace pdf_text {

namespace {

constexpr std::size_t none = std::string_view::npos;

int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The end of the literal string opening at `at`, or `none` when it does
// not close within `limit`.
std::size_t string_end(std::string_view text, std::size_t at, std::size_t limit) {
    // Parentheses nest: in "(a(b)c)" the depth goes 1, 2, 1, 0, and the result is 7, just past the
    // last one.
    std::int64_t depth = 0;
    while (at < limit) {
        const char c = text[at];
        if (c == '\\') {
            // Skips the escaped character too, so \( and \) do not change the depth. This may step
            // past `limit`, which ends the loop with `none`.
            at += 2;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) return at + 1;
        ++at;
    }
    return none;
}

}  // namespace

std::size_t comment_end(std::string_view text, std::size_t at, std::size_t limit) {
    while (at < limit && text[at] != '\n' && text[at] != '\r') ++at;
    // The line break is not consumed; past_whitespace_and_comments takes it as whitespace.
    return at;
}

std::size_t past_whitespace_and_comments(std::string_view text, std::size_t at, std::size_t limit) {
    // Loops because whitespace and comments may alternate over many lines.
    while (at < limit) {
        if (is_whitespace(byte_at(text, at))) {
            ++at;
        } else if (text[at] == '%') {
            at = comment_end(text, at, limit);
        } else {
            break;
        }
    }
    return at;
}

std::size_t regular_run_end(std::string_view text, std::size_t at, std::size_t limit) {
    while (at < limit && is_regular(byte_at(text, at))) ++at;
    return at;
}

std::int64_t whole_number(std::string_view word) {
    // 18 digits always fit in 64 bits, so the sum below cannot overflow. Leading zeros count
    // towards the 18.
    if (word.empty() || word.size() > 18) return -1;
    std::int64_t value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool name_is(std::string_view name, std::string_view expected) {
    std::size_t matched = 0;
    for (std::size_t at = 0; at < name.size(); ++at) {
        int c = static_cast<unsigned char>(name[at]);
        // Without two hex digits after it, # stands for itself. "Pa#67e" matches "Page", as 6 * 16
        // + 7 is 103, the letter g.
        if (c == '#' && at + 2 < name.size()) {
            const int high = hex_value(static_cast<unsigned char>(name[at + 1]));
            const int low = hex_value(static_cast<unsigned char>(name[at + 2]));
            if (high >= 0 && low >= 0) {
                c = high * 16 + low;
                at += 2;
            }
        }
        // The length is tested first, so a longer name does not read past the end of `expected`.
        if (matched == expected.size() || static_cast<unsigned char>(expected[matched]) != c) return false;
        ++matched;
    }
    return matched == expected.size();
}

Token next_token(std::string_view text, std::size_t at, std::size_t limit) {
    Token token;
    at = past_whitespace_and_comments(text, at, limit);
    token.begin = at;
    token.end = at;
    if (at >= limit) return token;
    const char c = text[at];
    std::size_t end = at + 1;
    switch (c) {
    case '(':
        end = string_end(text, at, limit);
        // Leaves with kind `end` and an empty range, as token.end is moved only at the bottom.
        if (end == none) return token;
        token.kind = TokenKind::other;
        break;
    case '<':
        if (end < limit && text[end] == '<') {
            token.kind = TokenKind::open;
            ++end;
            break;
        }
        while (end < limit && text[end] != '>') ++end;
        if (end >= limit) return token;
        ++end;
        token.kind = TokenKind::other;
        break;
    case '>':
        if (end < limit && text[end] == '>') {
            token.kind = TokenKind::dictionary_close;
            ++end;
        } else {
            token.kind = TokenKind::other;
        }
        break;
    case '[':
        token.kind = TokenKind::open;
        break;
    case ']':
        token.kind = TokenKind::close;
        break;
    case '/':
        end = regular_run_end(text, end, limit);
        // The token's text includes the slash, which name_is does not expect.
        token.kind = TokenKind::name;
        break;
    default:
        // A lone ) or a brace becomes a token of one character, so the caller still moves forward.
        if (is_delimiter(static_cast<unsigned char>(c))) {
            token.kind = TokenKind::other;
            break;
        }
        end = regular_run_end(text, at, limit);
        token.value = whole_number(text.substr(at, end - at));
        // Signed and decimal numbers such as -5 and 1.5 come out as keywords, since whole_number
        // takes digits alone.
        token.kind = token.value >= 0 ? TokenKind::integer : TokenKind::keyword;
        break;
    }
    token.end = end;
    return token;
}

bool is_keyword(std::string_view text, const Token& token, std::string_view word) {
    return token.kind == TokenKind::keyword && token.text(text) == word;
}

}  // namespace pdf_text
