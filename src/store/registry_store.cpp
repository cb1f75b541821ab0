#include "store/registry_store.h"

#include <cstring>

#include "core/hint_key.h"
#include "core/option_fields.h"
#include "platform/platform.h"

namespace {

// The product path, the application name and a hint id, each of up to 999
// characters, with their two separators.
constexpr size_t kKeyPathBytes = sizeof kProductKeyPath + 2 * kTextFieldBytes + 2;

// Room for one text value, terminator included; larger values cannot be read.
constexpr uint32_t kValueBytes = 1000;

// The last download date and connectionfix are read into this much room.
constexpr uint32_t kSmallValueBytes = 6;

// The expired hints of one start; further ones wait for the next start.
constexpr int32_t kExpiredCapacity = 1000;

// Registry numbers are stored in 8, 16 or all 32 bits of a 4-byte value.
enum class Width { Bits8, Bits16, Bits32 };

// A signing time is read whole; a longer value cannot be one.
constexpr uint32_t kDwordBytes = 4;

// Built in place and handed back whole: a feed's every hint composes one.
struct KeyPath {
    char text[kKeyPathBytes];
    size_t length;
};

// Cut to what fits, as text_append does, a block at a time.
void append_to_path(KeyPath &path, const char *text, size_t length) {
    const size_t room = sizeof path.text - 1 - path.length;
    if (length > room) length = room;
    memcpy(path.text + path.length, text, length);
    path.length += length;
    path.text[path.length] = 0;
}

KeyPath product_key_path() {
    KeyPath path;
    path.length = 0;
    append_to_path(path, kProductKeyPath, sizeof kProductKeyPath - 1);
    return path;
}

// A backslash inside a name opens a further level: names go in verbatim.
void append_key_name(KeyPath &path, const char *name) {
    append_to_path(path, "\\", 1);
    append_to_path(path, name, strlen(name));
}

KeyPath application_key_path(const char *application) {
    KeyPath path = product_key_path();
    append_key_name(path, application);
    return path;
}

KeyPath hint_key_path(const char *application, const char *id) {
    KeyPath path = application_key_path(application);
    append_key_name(path, id);
    return path;
}

// Owns an open key for one operation: closed on every path out.
class OpenKey {
public:
    static OpenKey create(const KeyPath &path) {
        OpenKey key;
        if (platform().registry_create_key(path.text, &key.handle_) != kRegistryOk) key.handle_ = nullptr;
        return key;
    }
    static OpenKey open(const KeyPath &path, int32_t *result = nullptr) {
        OpenKey key;
        const int32_t opened = platform().registry_open_key(path.text, &key.handle_);
        if (opened != kRegistryOk) key.handle_ = nullptr;
        if (result) *result = opened;
        return key;
    }
    OpenKey(OpenKey &&other) : handle_(other.handle_) { other.handle_ = nullptr; }
    ~OpenKey() { close(); }
    void close() {
        if (handle_) platform().registry_close_key(handle_);
        handle_ = nullptr;
    }
    explicit operator bool() const { return handle_ != nullptr; }
    RegistryKey *handle() const { return handle_; }

    void write_number(const char *name, uint32_t value, Width width) const {
        const uint32_t kept = width == Width::Bits32 ? value : width == Width::Bits16 ? value & 0xffff : value & 0xff;
        const uint8_t data[4] = {static_cast<uint8_t>(kept), static_cast<uint8_t>(kept >> 8),
                                 static_cast<uint8_t>(kept >> 16), static_cast<uint8_t>(kept >> 24)};
        platform().registry_set_value(handle_, name, kRegistryDword, data, sizeof data);
    }
    void write_text(const char *name, const char *text) const {
        platform().registry_set_value(handle_, name, kRegistryString, reinterpret_cast<const uint8_t *>(text),
                                      static_cast<uint32_t>(strlen(text) + 1));
    }
    // The first byte (two bytes, little-endian, for 16 bits) of whatever data
    // the value holds, whatever its type. The registry's result: kRegistryOk
    // when read.
    int32_t read_number(const char *name, uint32_t room, Width width, uint32_t *value) const {
        uint8_t data[kValueBytes] = {};
        uint32_t type = 0;
        uint32_t size = room;
        const int32_t result = platform().registry_query_value(handle_, name, &type, data, &size);
        if (result != kRegistryOk) return result;
        const uint32_t low16 = data[0] | data[1] << 8;
        *value = width == Width::Bits32   ? low16 | static_cast<uint32_t>(data[2]) << 16 |
                                              static_cast<uint32_t>(data[3]) << 24
                 : width == Width::Bits16 ? low16
                                          : data[0];
        return kRegistryOk;
    }
    // The text up to the stored terminator: the byte before the returned size
    // is made the end, so a value stored without one loses its last byte.
    int32_t read_text(const char *name, TextField &field) const {
        char data[kValueBytes + 1] = {};
        uint32_t type = 0;
        uint32_t size = kValueBytes;
        const int32_t result =
            platform().registry_query_value(handle_, name, &type, reinterpret_cast<uint8_t *>(data), &size);
        if (result != kRegistryOk) return result;
        if (size > kValueBytes) size = kValueBytes;
        if (size > 0) data[size - 1] = 0;
        text_copy(field, data);
        return kRegistryOk;
    }
    bool has_subkeys() const {
        char name[kTextFieldBytes + 1];
        return platform().registry_enum_key(handle_, 0, name, sizeof name) != kRegistryNoMoreItems;
    }

private:
    OpenKey() = default;
    RegistryKey *handle_ = nullptr;
};

uint8_t low8(uint32_t value) { return static_cast<uint8_t>(value); }

Width width_of(const OptionField &field) { return field.stored_bits == 16 ? Width::Bits16 : Width::Bits8; }

// A date is three 8-bit values named prefix_month, prefix_day, prefix_year.
enum class DatePart { Month, Day, Year };
constexpr DatePart kDateParts[] = {DatePart::Month, DatePart::Day, DatePart::Year};

struct ValueName {
    char text[32];
};

ValueName date_value_name(const char *prefix, DatePart part) {
    static const char *const kSuffix[] = {"month", "day", "year"};
    ValueName name;
    size_t used = text_append(name.text, sizeof name.text, 0, prefix);
    used = text_append(name.text, sizeof name.text, used, "_");
    text_append(name.text, sizeof name.text, used, kSuffix[static_cast<int>(part)]);
    return name;
}

void write_date(const OpenKey &key, const char *prefix, const HintDate &date) {
    const uint32_t parts[] = {date.month, date.day, static_cast<uint32_t>(date.year)};
    for (DatePart part : kDateParts)
        key.write_number(date_value_name(prefix, part).text, parts[static_cast<int>(part)], Width::Bits8);
}

// Replaces one field of date when its value can be read; the registry's result.
int32_t read_date_part(const OpenKey &key, const char *prefix, DatePart part, uint32_t room, HintDate *date) {
    uint32_t value = 0;
    const int32_t result = key.read_number(date_value_name(prefix, part).text, room, Width::Bits8, &value);
    if (result != kRegistryOk) return result;
    switch (part) {
        case DatePart::Month: date->month = low8(value); break;
        case DatePart::Day: date->day = low8(value); break;
        case DatePart::Year: date->year = low8(value); break;  // widened with zeros
    }
    return kRegistryOk;
}

}  // namespace

void store_save_options(const char *application, const Options &options) {
    OpenKey key = OpenKey::create(application_key_path(application));
    if (!key) return;
    for (size_t i = 0; i < kOptionFieldCount; i++) {
        const OptionField &field = kOptionFields[i];
        const OptionValue value = option_value(options, field);
        switch (field.kind) {
            case OptionKind::Number: key.write_number(field.registry_name, value.number, width_of(field)); break;
            case OptionKind::Date: write_date(key, field.registry_name, value.date); break;
            case OptionKind::Address:
            case OptionKind::Text: key.write_text(field.registry_name, value.text); break;
        }
    }
}

bool store_load_options(const char *application, Options *options) {
    OpenKey key = OpenKey::open(application_key_path(application));
    if (!key) return false;
    Options stored = {};
    // All or none: the first failed read ends the load.
    for (size_t i = 0; i < kOptionFieldCount; i++) {
        const OptionField &field = kOptionFields[i];
        OptionValue value = {};
        switch (field.kind) {
            case OptionKind::Number:
                if (key.read_number(field.registry_name, kValueBytes, width_of(field), &value.number) != kRegistryOk)
                    return false;
                set_option(stored, field, value);
                break;
            case OptionKind::Date:
                for (DatePart part : kDateParts)
                    if (read_date_part(key, field.registry_name, part, kValueBytes, &option_date(stored, field)) !=
                        kRegistryOk)
                        return false;
                break;
            case OptionKind::Address:
            case OptionKind::Text:
                if (key.read_text(field.registry_name, option_text(stored, field)) != kRegistryOk) return false;
                // A stored address of the prefix alone is what older builds wrote for none.
                if (field.kind == OptionKind::Address) load_stored_address(option_text(stored, field));
                break;
        }
    }
    key.close();
    // Zero tries, or no feed address (the prefix alone, mended above), would
    // end every later download before it began, with no feed ever fetched
    // to repair it; only an older build wrote that, and the host's own
    // values are better.
    if (stored.attempts == 0 || stored.url[0] == 0) return false;
    *options = stored;
    return true;
}

void store_save_hint(const char *application, const HintRecord &hint) {
    OpenKey key = OpenKey::create(hint_key_path(application, hint.id));
    if (!key) return;
    write_date(key, "start", hint.start_date);
    write_date(key, "end", hint.end_date);
    key.write_text("line1", hint.line1);
    key.write_text("line2", hint.line2);
    key.write_text("url", hint.url);
}

void store_delete_hint(const char *application, const char *id) {
    platform().registry_delete_key(hint_key_path(application, id).text);
}

StoredHintRead store_load_hint(const char *application, HintRecord *record, const char *id) {
    record->id[0] = 0;
    OpenKey key = OpenKey::open(hint_key_path(application, id));
    if (!key) return StoredHintRead::Unreadable;
    text_copy(record->id, id);
    // In this order; each value lands in its field as it arrives, and an
    // empty id is the only mark of a failure.
    const struct {
        const char *prefix;
        HintDate *date;
    } dates[] = {{"end", &record->end_date}, {"start", &record->start_date}};
    int32_t result = kRegistryOk;
    for (const auto &date : dates)
        for (DatePart part : kDateParts)
            if (result == kRegistryOk) result = read_date_part(key, date.prefix, part, kValueBytes, date.date);
    if (result == kRegistryOk) result = key.read_text("line1", record->line1);
    if (result == kRegistryOk) result = key.read_text("line2", record->line2);
    if (result == kRegistryOk) result = key.read_text("url", record->url);
    if (result == kRegistryOk) return StoredHintRead::Whole;
    record->id[0] = 0;
    // A missing value is a commit cut short: it writes all of them into a
    // key of its own making, one with no subkeys under an id it can store.
    // A value that is there but cannot be read, or a failing registry,
    // leaves the key alone.
    if (result == kRegistryNotFound && hint_id_storable(application, id) && !key.has_subkeys())
        return StoredHintRead::Incomplete;
    return StoredHintRead::Unreadable;
}

void store_load_hints(const char *application, StoredHintTaker take, void *context) {
    OpenKey key = OpenKey::open(application_key_path(application));
    if (!key) return;
    // The keys to delete once the enumeration is over: ended hints, and
    // commits cut short.
    HintRecord *expired[kExpiredCapacity];
    int32_t expired_count = 0;
    char name[kTextFieldBytes + 1];  // a subkey name of up to 1000 characters
    for (uint32_t index = 0;; index++) {
        if (platform().registry_enum_key(key.handle(), index, name, sizeof name) != kRegistryOk) break;
        HintRecord *record = record_new();
        if (!record) {
            // Out of memory: keep what is taken; expired keys wait for the next start.
            key.close();
            for (int32_t i = 0; i < expired_count; i++) record_release(expired[i]);
            return;
        }
        StoredHintUse use = StoredHintUse::Kept;
        switch (store_load_hint(application, record, name)) {
            case StoredHintRead::Whole: use = take(context, record); break;
            case StoredHintRead::Incomplete:
                text_copy(record->id, name);  // storable, so whole
                use = StoredHintUse::Ended;
                break;
            case StoredHintRead::Unreadable: break;  // its key stays
        }
        switch (use) {
            case StoredHintUse::Taken:
                break;
            case StoredHintUse::Kept:
                record_release(record);  // stays stored for a later start
                break;
            case StoredHintUse::Ended:
                if (expired_count < kExpiredCapacity) {
                    expired[expired_count++] = record;
                } else {
                    record_release(record);  // deleted at a later start
                }
                break;
        }
    }
    // Deleting while enumerating would shift the indices under the loop.
    key.close();
    for (int32_t i = 0; i < expired_count; i++) {
        store_delete_hint(application, expired[i]->id);
        record_release(expired[i]);
    }
}

void store_save_last_download(const char *application, const HintDate &date) {
    OpenKey key = OpenKey::create(application_key_path(application));
    if (!key) return;
    write_date(key, "last_download", date);
}

void store_load_last_download(const char *application, HintDate *date) {
    OpenKey key = OpenKey::open(application_key_path(application));
    if (!key) return;
    // Each value that can be read replaces its own field.
    for (DatePart part : kDateParts) read_date_part(key, "last_download", part, kSmallValueBytes, date);
}

void store_save_last_signed_time(const char *application, uint32_t signed_at) {
    OpenKey key = OpenKey::create(application_key_path(application));
    if (!key) return;
    key.write_number("last_signed_time", signed_at, Width::Bits32);
}

bool store_load_last_signed_time(const char *application, uint32_t *signed_at) {
    *signed_at = 0;
    int32_t result = kRegistryOk;
    OpenKey key = OpenKey::open(application_key_path(application), &result);
    uint32_t value = 0;
    if (key) result = key.read_number("last_signed_time", kDwordBytes, Width::Bits32, &value);
    if (result == kRegistryOk) *signed_at = value;
    // No key or no value: nothing signed was ever accepted here.
    return result == kRegistryOk || result == kRegistryNotFound;
}

void store_load_connectionfix(int32_t *connectionfix) {
    OpenKey key = OpenKey::open(product_key_path());
    if (!key) return;
    uint32_t value = 0;
    if (key.read_number("connectionfix", kSmallValueBytes, Width::Bits8, &value) == kRegistryOk)
        *connectionfix = low8(value);
}
