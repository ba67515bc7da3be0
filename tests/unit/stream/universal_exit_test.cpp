// The universal exit found in a document fed in pieces, wherever the
// pieces cut it.
#include <gtest/gtest.h>

#include <string>

#include "stream/universal_exit.h"

namespace {

bool found_in_pieces(const std::string& bytes, std::size_t piece) {
    UniversalExitSearch search;
    bool found = false;
    for (std::size_t at = 0; at < bytes.size(); at += piece) found = search.feed(std::string_view(bytes).substr(at, piece));
    return found;
}

TEST(UniversalExit, FoundWhereverThePiecesCutIt) {
    const std::string before = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n";
    const std::string with = before + "\033%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\n%!PS\nshowpage\n";
    for (std::size_t piece = 1; piece <= with.size(); ++piece) {
        EXPECT_TRUE(found_in_pieces(with, piece)) << "pieces of " << piece;
        EXPECT_FALSE(found_in_pieces(before + "\033%-12345Y \033%-1234X %-12345X \033", piece)) << "pieces of " << piece;
    }
    // At the very start and the very end.
    EXPECT_TRUE(found_in_pieces(std::string(universal_exit) + "rest", 3));
    EXPECT_TRUE(found_in_pieces("start" + std::string(universal_exit), 4));
    EXPECT_FALSE(found_in_pieces("", 1));
}

TEST(UniversalExit, OnceFoundStaysFound) {
    UniversalExitSearch search;
    EXPECT_FALSE(search.feed("\033%-123"));
    EXPECT_TRUE(search.feed("45X"));
    EXPECT_TRUE(search.feed("clean"));
}

}  // namespace
