// The printer-language escape, the universal exit: wherever a printer's
// PJL reader meets it, the language that ran ends and the bytes after it
// are read as a job of their own, in any language and uncounted. The job
// stream holds it only where the filter puts it (the header's start, the
// trailer); a document that holds it would end the PDF there.
#pragma once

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
        constexpr std::size_t kept = universal_exit.size() - 1;
        // Where the last piece meets this one, then this one alone.
        std::string seam = carried_;
        seam.append(bytes.substr(0, kept));
        found_ = seam.find(universal_exit) != std::string::npos || bytes.find(universal_exit) != std::string_view::npos;
        // What may begin the escape in the next piece.
        carried_ = bytes.size() >= kept ? std::string(bytes.substr(bytes.size() - kept))
                                        : seam.substr(seam.size() > kept ? seam.size() - kept : 0);
        return found_;
    }

private:
    bool found_ = false;
    std::string carried_;
};
