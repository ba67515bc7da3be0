// Whether a document is a PDF at all, as readers take it: one whose
// header, %PDF-, is within its first 1024 bytes.
#pragma once

#include <string_view>

inline constexpr std::size_t pdf_header_window = 1024;

inline bool has_pdf_header(std::string_view first_bytes) {
    return first_bytes.substr(0, pdf_header_window).find("%PDF-") != std::string_view::npos;
}
