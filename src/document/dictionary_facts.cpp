/*
 * Reads a dictionary in one forward pass over its tokens and keeps only a few facts. dictionary_at
 * checks for the opening << and hands over to a reader, which sends each token to top_level or
 * nested, depending on the depth. At depth 0 keys and values alternate, and the key read last
 * decides where a value goes; deeper tokens matter only for the depth and for the names in a
 * /Filter array.
 */
#include "document/dictionary_facts.h"

#include "document/pdf_text.h"

using namespace pdf_text;

namespace {

// Keywords that never stand inside a dictionary: one that meets them is
// not closed.
bool ends_objects(std::string_view text, const Token& token) {
    return is_keyword(text, token, "endobj") || is_keyword(text, token, "stream") ||
           is_keyword(text, token, "endstream") || is_keyword(text, token, "obj");
}

enum class Key { other, type, length, filter, objects, first };

Key key_of(std::string_view name) {
    if (name_is(name, "Type")) return Key::type;
    if (name_is(name, "Length")) return Key::length;
    if (name_is(name, "Filter")) return Key::filter;
    if (name_is(name, "N")) return Key::objects;
    if (name_is(name, "First")) return Key::first;
    return Key::other;
}

// Reads the dictionary whose << ends at `at`, up to `limit`.
class DictionaryReader {
public:
    DictionaryReader(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

    DictionaryFacts read(std::size_t at) {
        for (;;) {
            const Token token = next_token(text_, at, limit_);
            // Facts read before the cut are returned too, so closed has to be tested before they
            // are relied on.
            if (token.kind == TokenKind::end || ends_objects(text_, token)) return facts_;
            at = token.end;
            // top_level gets the position by reference because it may read past a whole reference.
            if (depth_ == 0 ? top_level(token, at) : nested(token)) {
                facts_.closed = true;
                facts_.end = at;
                return facts_;
            }
        }
    }

private:
    // A token directly in the dictionary; true when it closes it.
    bool top_level(const Token& token, std::size_t& at) {
        if (token.kind == TokenKind::dictionary_close) return true;
        if (token.kind == TokenKind::open) {
            // An array or dictionary value (or one without a key).
            depth_ = 1;
            // Arrays and dictionaries open with the same kind of token; the bracket tells them
            // apart, as only an array's names are counted.
            in_filter_array_ = key_ == Key::filter && text_[token.begin] == '[';
            filter_names_ = 0;
            flate_names_ = 0;
            return false;
        }
        if (expecting_key_) {
            // Anything but a name in a key's place is skipped, and the next token is tried as the
            // key.
            key_ = token.kind == TokenKind::name ? key_of(token.text(text_).substr(1)) : Key::other;
            expecting_key_ = token.kind != TokenKind::name;
            return false;
        }
        expecting_key_ = true;
        if (token.kind == TokenKind::name) {
            const std::string_view name = token.text(text_).substr(1);
            if (key_ == Key::type) {
                facts_.is_page = name_is(name, "Page");
                facts_.is_object_stream = name_is(name, "ObjStm");
            }
            if (key_ == Key::filter) facts_.filter = name_is(name, "FlateDecode") ? StreamFilter::flate : StreamFilter::other;
        } else if (token.kind == TokenKind::integer) {
            // A reference (N G R) is no direct number.
            const Token generation = next_token(text_, at, limit_);
            // In /Length 12 0 R the 12 is followed by 0 and R, so the position moves past the R
            // and the length becomes -1; in /Length 12 /N 3 the look ahead finds a name, and 12 is
            // kept.
            const Token r = next_token(text_, generation.end, limit_);
            if (generation.kind == TokenKind::integer && is_keyword(text_, r, "R")) {
                at = r.end;
                set_number(-1);
            } else {
                set_number(token.value);
            }
        } else {
            set_number(-1);
        }
        return false;
    }

    void set_number(std::int64_t value) {
        // A -1 also wipes the number that an earlier key of the same name gave.
        if (key_ == Key::length) facts_.length = value;
        if (key_ == Key::objects) facts_.objects = value;
        if (key_ == Key::first) facts_.first = value;
    }

    // A token inside a value; true when it closes the whole dictionary
    // (which a well-formed one never does here).
    bool nested(const Token& token) {
        if (token.kind == TokenKind::open) {
            ++depth_;
        } else if (token.kind == TokenKind::close || token.kind == TokenKind::dictionary_close) {
            if (--depth_ == 0) {
                // Back at depth 0 the value is complete, so a key comes next.
                expecting_key_ = true;
                if (in_filter_array_) {
                    // [/FlateDecode] gives flate, an empty array none, and [/ASCII85Decode
                    // /FlateDecode] other, since the data then has two filters to undo.
                    facts_.filter = filter_names_ == 0   ? StreamFilter::none
                                    : filter_names_ == 1 && flate_names_ == 1 ? StreamFilter::flate
                                                                              : StreamFilter::other;
                    in_filter_array_ = false;
                }
            }
        } else if (token.kind == TokenKind::name && in_filter_array_ && depth_ == 1) {
            ++filter_names_;
            if (name_is(token.text(text_).substr(1), "FlateDecode")) ++flate_names_;
        }
        return false;
    }

    std::string_view text_;
    std::size_t limit_;
    DictionaryFacts facts_;
    std::int64_t depth_ = 0;  // of arrays and dictionaries inside a value
    bool expecting_key_ = true;
    Key key_ = Key::other;
    bool in_filter_array_ = false;
    int filter_names_ = 0;
    int flate_names_ = 0;
};

}  // namespace

DictionaryFacts dictionary_at(std::string_view text, std::size_t at, std::size_t limit) {
    at = past_whitespace_and_comments(text, at, limit);
    // Both characters are read with no check but the one against the limit, so the limit must not
    // exceed the text's length.
    if (at + 1 >= limit || text[at] != '<' || text[at + 1] != '<') return {};
    return DictionaryReader(text, limit).read(at + 2);
}
