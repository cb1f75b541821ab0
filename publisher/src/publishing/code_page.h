// The single-byte code page an application's feed is written in: the
// database and the verbs speak UTF-8, the library sees only the bytes.
#ifndef VELMORA_PUBLISHER_CODE_PAGE_H
#define VELMORA_PUBLISHER_CODE_PAGE_H

#include <string>

#include "publishing/refusal.h"

inline constexpr char kDefaultCodePage[] = "windows-1252";

// Done when iconv knows the code page and it is one the feed can be
// written in: one byte a character, ASCII in its lower half (the keywords
// and newlines are ASCII).
Refusable<> judge_code_page(const std::string &code_page);

// Whether text is well-formed UTF-8.
bool valid_utf8(const std::string &text);

// text (UTF-8) as bytes of code_page; refused when it is not UTF-8 or
// holds a character the code page lacks.
Refusable<std::string> code_page_bytes(const std::string &text, const std::string &code_page);

// bytes of code_page back as UTF-8.
Refusable<std::string> utf8_text(const std::string &bytes, const std::string &code_page);

#endif  // VELMORA_PUBLISHER_CODE_PAGE_H
