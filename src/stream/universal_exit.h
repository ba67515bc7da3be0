// The printer-language escape, the universal exit: wherever a printer's
// PJL reader meets it, the language that ran ends and the bytes after it
// are read as a job of their own, in any language and uncounted. The job
// stream holds it only where the filter puts it (the header's start, the
// trailer); a document that holds it would end the PDF there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view universal_exit = "\033%-12345X";

// Looks for the escape in bytes fed in pieces, one that a piece boundary
// cuts in two included.
class UniversalExitSearch {
public:
    // Whether the escape is in the bytes fed so far, these included.
    bool feed(std::string_view bytes) {
        if (found_) return true;
        // The tail of the last piece that may begin the escape, then this one.
        std::string_view head = bytes.substr(0, universal_exit.size() - 1);
        std::string joined(tail_, tail_size_);
        joined.append(head);
        if (joined.find(universal_exit) != std::string_view::npos || bytes.find(universal_exit) != std::string_view::npos) {
            found_ = true;
            return true;
        }
        const std::string_view last = bytes.size() >= universal_exit.size() - 1
                                          ? bytes.substr(bytes.size() - (universal_exit.size() - 1))
                                          : std::string_view(joined).substr(joined.size() > universal_exit.size() - 1
                                                                                ? joined.size() - (universal_exit.size() - 1)
                                                                                : 0);
        tail_size_ = last.size();
        for (std::size_t i = 0; i < tail_size_; ++i) tail_[i] = last[i];
        return false;
    }

private:
    bool found_ = false;
    char tail_[universal_exit.size() - 1] = {};
    std::size_t tail_size_ = 0;
};
