// Fixed text fields: every text the library keeps lives in one of these.
#ifndef VELMORA_TEXT_FIELD_H
#define VELMORA_TEXT_FIELD_H

#include <cstddef>
#include <cstring>

// 999 characters and the terminator: the size that hosts, feeds and the
// registry all agree on.
constexpr size_t kTextFieldBytes = 1000;

using TextField = char[kTextFieldBytes];

// Copies text into field, cut to 999 characters; the rest of the field is
// zero-filled. A null text stores an empty one.
void text_copy(TextField &field, const char *text);

// Writes prefix and then text into field, cut as text_copy does.
void text_copy_after(TextField &field, const char *prefix, const char *text);

// The spaces and tabs around a text, for addresses that a feed author or a
// host wrote with a blank after the colon.
struct TextSpan {
    const char *text;
    size_t length;
};
TextSpan without_blanks(const char *text);

// Appends text at buffer[used], cut to what fits in bytes with a terminator,
// and returns the new length. Formatted printing would pull a large printf
// into the DLL; paths and names need only this.
size_t text_append(char *buffer, size_t bytes, size_t used, const char *text);

// Builds a text in a fixed buffer and remembers whether anything did not
// fit, for texts that must be whole or not be used at all (addresses).
class TextBuilder {
public:
    TextBuilder(char *buffer, size_t bytes) : buffer_(buffer), bytes_(bytes) { buffer_[0] = 0; }
    TextBuilder &add(const char *text) {
        const size_t length = strlen(text);
        if (used_ + length + 1 > bytes_) {
            overflow_ = true;
        } else {
            memcpy(buffer_ + used_, text, length + 1);
            used_ += length;
        }
        return *this;
    }
    TextBuilder &add(char c) {
        const char text[2] = {c, 0};
        return add(text);
    }
    bool complete() const { return !overflow_; }
    size_t length() const { return used_; }

private:
    char *buffer_;
    size_t bytes_;
    size_t used_ = 0;
    bool overflow_ = false;
};

#endif  // VELMORA_TEXT_FIELD_H
