// Reading PDF text as a tolerant reader does, with no structure behind it:
// character classes, comments, words, names and the tokens of an object,
// every read bounded by a limit within the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pdf_text {

enum CharacterClass : unsigned char { regular, whitespace, delimiter };

inline constexpr std::array<unsigned char, 256> character_classes = [] {
    std::array<unsigned char, 256> classes{};
    for (const unsigned char c : {'\0', '\t', '\n', '\f', '\r', ' '}) classes[c] = whitespace;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) classes[c] = delimiter;
    return classes;
}();

inline bool is_whitespace(unsigned char c) { return character_classes[c] == whitespace; }
inline bool is_delimiter(unsigned char c) { return character_classes[c] == delimiter; }
inline bool is_regular(unsigned char c) { return character_classes[c] == regular; }

inline unsigned char byte_at(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// The end of the comment starting at `at` (its line's end), within `limit`.
std::size_t comment_end(std::string_view text, std::size_t at, std::size_t limit);
std::size_t past_whitespace_and_comments(std::string_view text, std::size_t at, std::size_t limit);
std::size_t regular_run_end(std::string_view text, std::size_t at, std::size_t limit);

// `word` as a whole number of digits alone; -1 when it is none or too large.
std::int64_t whole_number(std::string_view word);

// Whether the name `name` (without its slash) is `expected`, its #xx
// escapes read as the bytes they stand for.
bool name_is(std::string_view name, std::string_view expected);

enum class TokenKind { end, integer, name, keyword, open, close, dictionary_close, other };

struct Token {
    TokenKind kind = TokenKind::end;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int64_t value = -1;  // of an integer

    std::string_view text(std::string_view in) const { return in.substr(begin, end - begin); }
};

// The next token of an object at `at`, within `limit`: << and [ open, >>
// and ] close; strings are read whole, and one that does not end within
// `limit` ends the tokens (kind `end`), as the limit itself does.
Token next_token(std::string_view text, std::size_t at, std::size_t limit);

bool is_keyword(std::string_view text, const Token& token, std::string_view word);

}  // namespace pdf_text
