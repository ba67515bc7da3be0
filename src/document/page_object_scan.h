// The page objects a linear scan of a document finds, whatever its
// cross-reference and page tree say: each `N G obj` whose dictionary has
// /Type /Page at its top level, in the file and inside the object streams
// that inflate within a memory cap, each object number once however often
// an update redefines it. The count a document is charged at least when
// the renderer cannot finish it. Stream data is skipped (by a direct
// /Length that ends at `endstream`, else up to the next `endstream`), so
// page-like text inside a content stream does not count. Linear in the
// document's size, within the cap.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

struct PageObjectScan {
    std::int64_t pages = 0;  // object numbers found defined as a page
    // Whether nothing was left out: every object stream found was read
    // (none inflated past the cap, none had another filter than
    // /FlateDecode or none) and every page object number was kept. A
    // scan that is not complete still counts what it read.
    bool complete = false;
};

// Scans `document` (the whole file) using at most about `memory_bytes` of
// memory of its own, beyond the document. With `pages_so_far`, the pages
// found are stored there from time to time as the scan goes on (never more
// than it will find), for a scan that may be stopped before its end.
PageObjectScan scan_page_objects(std::string_view document, std::uint64_t memory_bytes,
                                 std::atomic<std::int64_t>* pages_so_far = nullptr);
