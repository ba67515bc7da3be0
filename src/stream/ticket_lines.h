// Line forms of the print job ticket: tab-indented XML, one element a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ticket_lines {

// A count of 0 adds nothing; it must not be negative, since the cast would turn it into a huge
// size and the append would throw.
inline void indent(std::string& ticket, int tabs) { ticket.append(static_cast<std::size_t>(tabs), '\t'); }

inline void open(std::string& ticket, int tabs, std::string_view name) {
    indent(ticket, tabs);
    ticket.append("<").append(name).append(">\n");
}

// Nothing tracks nesting: the caller passes the same name and tabs as to the matching open.
inline void close(std::string& ticket, int tabs, std::string_view name) {
    indent(ticket, tabs);
    ticket.append("</").append(name).append(">\n");
}

inline void element(std::string& ticket, int tabs, std::string_view name, std::string_view value) {
    indent(ticket, tabs);
    ticket.append("<").append(name).append(">").append(value);
    ticket.append("</").append(name).append(">\n");
}

// The temporary string lives until the inner call returns, so the view of it stays valid.
inline void element(std::string& ticket, int tabs, std::string_view name, std::int32_t value) {
    element(ticket, tabs, name, std::to_string(value));
}

}  // namespace ticket_lines
