// Whether a document leaves room for two readers to read it differently.
// Readers that both read a document without a warning can still resolve
// other objects than each other; where the renderer does not count a
// document as well, the walk's count is trusted only where the structure
// leaves no such room. Each check is described where it is made.
#pragma once

#include <qpdf/QPDF.hh>

#include <string_view>

// Whether `pdf`, opened by libqpdf from `bytes`, leaves another reader no
// other objects to read than libqpdf reads. May throw, as libqpdf does.
bool has_single_reading(QPDF& pdf, std::string_view bytes);
