// The single-byte code page an application's feed is written in: the
// database and the verbs speak UTF-8, the library sees only the bytes.
#ifndef VELMORA_PUBLISHER_CODE_PAGE_H
#define VELMORA_PUBLISHER_CODE_PAGE_H

#include <string>

inline constexpr char kDefaultCodePage[] = "windows-1252";

// Empty when iconv knows the code page and it is one the feed can be
// written in: one byte a character, ASCII in its lower half (the keywords
// and newlines are ASCII); else why not.
std::string code_page_refusal(const std::string &code_page);

// Whether text is well-formed UTF-8.
bool valid_utf8(const std::string &text);

// text (UTF-8) as bytes of code_page into out; false with the reason in
// error when it is not UTF-8 or holds a character the code page lacks.
bool to_code_page(const std::string &text, const std::string &code_page, std::string &out, std::string &error);

// bytes of code_page back as UTF-8; false with the reason in error.
bool from_code_page(const std::string &bytes, const std::string &code_page, std::string &out, std::string &error);

#endif  // VELMORA_PUBLISHER_CODE_PAGE_H
