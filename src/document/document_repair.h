// Copies of a damaged PDF that libqpdf can read where it would give up, made
// only for counting its pages; the document sent is never changed.
#pragma once

#include <string>
#include <string_view>

// A PDF whose end was cut off has lost its trailer, which names the catalog.
// libqpdf rebuilds a lost cross-reference from the objects, but gives up
// without a trailer; renderers find the catalog among the objects instead.
// `document` with a trailer appended that names its last catalog object
// ("N G obj" holding /Type /Catalog); empty when it holds no catalog.
std::string with_trailer_for_catalog(std::string_view document);

// libqpdf reads an object holding an integer beyond 64 bits (a /Count of
// 99999999999999999999, say) as null, and so loses a whole page tree node
// that renderers read. `document` with each such number written as a real
// of the same length, so that every offset stays; empty when it has none.
std::string without_overlong_integers(std::string_view document);
