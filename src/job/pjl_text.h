// What a PJL quoted value ("@PJL SET NAME=\"...\"") can carry: the rule
// that the header builder writes values by and that a PIN is checked
// against before the job is held under it.
#pragma once

// False for a double quote and a control character (0x00 to 0x1F, 0x7F),
// which would close the quotes or start another command; every other byte,
// 0x80 and up included, is carried as it is.
constexpr bool pjl_quoted_value_carries(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c != '"' && byte >= 0x20 && byte != 0x7f;
}
