// Copies of a damaged PDF that libqpdf can read where it would give up, made
// only for counting its pages; the document sent is never changed.
#pragma once

#include <string>
#include <string_view>

// A cross-reference table that is wrong or missing (wrong offsets, a file
// cut off before its end, no trailer) is rebuilt by libqpdf's own recovery;
// where that gives up (libqpdf 11 without a trailer; libqpdf 12 checks the
// page tree's /Count while it recovers and throws), renderers still read the
// objects. `document` with a cross-reference table appended that lists every
// "N G obj" found at the start of a line (the last of each number wins) and
// a trailer that names the last catalog object; empty when it holds no
// catalog.
std::string with_rebuilt_cross_reference(std::string_view document);

// libqpdf reads an object holding an integer beyond 64 bits (a /Count of
// 99999999999999999999, say) as null, and so loses a whole page tree node
// that renderers read. `document` with each such number written as a real
// of the same length, so that every offset stays; empty when it has none.
std::string without_overlong_integers(std::string_view document);
