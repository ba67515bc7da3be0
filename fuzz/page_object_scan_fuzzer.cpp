// Any bytes, scanned for page objects under a small memory cap and a large
// one: the scan reads nothing outside the document (the sanitizers check),
// ends, and what a larger cap reads is never less: a scan complete under
// the small cap finds the same pages under the large one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "document/page_object_scan.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const PageObjectScan small = scan_page_objects(document, 64 * 1024);
    const PageObjectScan large = scan_page_objects(document, 64 << 20);
    require(small.pages >= 0 && small.pages <= large.pages);
    require(!small.complete || (large.complete && large.pages == small.pages));
    return 0;
}
