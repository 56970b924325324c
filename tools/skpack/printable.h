// Text from an input, made safe to print on a terminal.
#pragma once

#include <string>

// text with every control character masked as "?": C0 and DEL, C1 (as UTF-8
// and as lone bytes 0x80-0x9F, which some terminals take for controls), and
// the bidirectional marks, embeddings, overrides and isolates, which reorder
// what is printed after them. Other bytes stay as they are (a name of the
// file list is ANSI bytes of a Windows code page).
std::string Printable(const std::string& text);
