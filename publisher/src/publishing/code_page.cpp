#include "publishing/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

enum class Outcome { Done, Unknown, BadInput, Incomplete };

// iconv_open and iconv_close may load and unload conversion modules. The
// loader's own lock is one that the thread sanitizer cannot see, so they
// take one of ours: one at a time, while conversions run in parallel.
std::mutex descriptors;

iconv_t open_descriptor(const std::string &from, const std::string &to) {
    const std::lock_guard<std::mutex> hold(descriptors);
    return iconv_open(to.c_str(), from.c_str());
}

void close_descriptor(iconv_t cd) {
    const std::lock_guard<std::mutex> hold(descriptors);
    iconv_close(cd);
}

// One whole conversion; iconv keeps no state between calls here.
Outcome convert(const std::string &from, const std::string &to, const std::string &text, std::string &out,
                size_t &failed_at) {
    iconv_t cd = open_descriptor(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return Outcome::Unknown;
    out.clear();
    char *in = const_cast<char *>(text.data());
    size_t in_left = text.size();
    Outcome outcome = Outcome::Done;
    while (in_left > 0) {
        char chunk[4096];
        char *at = chunk;
        size_t room = sizeof chunk;
        const size_t result = iconv(cd, &in, &in_left, &at, &room);
        out.append(chunk, static_cast<size_t>(at - chunk));
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        failed_at = text.size() - in_left;
        outcome = errno == EINVAL ? Outcome::Incomplete : Outcome::BadInput;
        break;
    }
    close_descriptor(cd);
    return outcome;
}

Refusal unknown_code_page(const std::string &code_page) {
    return Refusal{"code page \"" + code_page + "\" is unknown to iconv"};
}

}  // namespace

bool valid_utf8(const std::string &text) {
    std::string wide;
    size_t at = 0;
    return convert("UTF-8", "UTF-32LE", text, wide, at) == Outcome::Done;
}

Refusable<> judge_code_page(const std::string &code_page) {
    std::string out;
    size_t at = 0;
    if (convert(code_page, "UTF-8", "a", out, at) == Outcome::Unknown) return unknown_code_page(code_page);
    for (int byte = 0; byte < 256; byte++) {
        const std::string one(1, static_cast<char>(byte));
        const Outcome outcome = convert(code_page, "UTF-8", one, out, at);
        // A byte that is only the start of a character: several bytes each.
        if (outcome == Outcome::Incomplete)
            return Refusal{"code page \"" + code_page + "\" is not single-byte: the library's texts are"};
        if (byte < 0x80 && (outcome != Outcome::Done || out != one))
            return Refusal{"code page \"" + code_page + "\" does not keep ASCII: the feed's keywords are ASCII"};
    }
    return Done{};
}

Refusable<std::string> code_page_bytes(const std::string &text, const std::string &code_page) {
    if (!valid_utf8(text)) return Refusal{"the text is not valid UTF-8"};
    std::string bytes;
    size_t at = 0;
    switch (convert("UTF-8", code_page, text, bytes, at)) {
        case Outcome::Done: return bytes;
        case Outcome::Unknown: return unknown_code_page(code_page);
        default: break;
    }
    size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end++;
    return Refusal{"\"" + text.substr(at, end - at) + "\" (at byte " + std::to_string(at + 1) +
                   ") cannot be written in code page " + code_page};
}

Refusable<std::string> utf8_text(const std::string &bytes, const std::string &code_page) {
    std::string text;
    size_t at = 0;
    if (convert(code_page, "UTF-8", bytes, text, at) == Outcome::Done) return text;
    return Refusal{"byte " + std::to_string(at + 1) + " has no character in code page " + code_page};
}
