// Whatever lies in a key's values file or name file, the registry gives
// sane answers. A values file goes through its format alone, in memory:
// every value found lies inside the bytes, a value set keeps every other
// value as it was, and what is written reads back. A name file goes through
// the registry on disk: the keys enumerate with names that fit, the same
// names twice through one handle.
//
// Input: one byte of flags, then the file's bytes.
//   bit 0: the bytes are a name file (else the values file)
//   bit 1: the name file of the long key (else of the short one)
//   bit 2: the values file starts with the right magic
//   bit 3: the values file's checksum is made right
//   bit 4: the values file also goes on disk, as the copy kept behind a
//          torn one: the registry answers as the bytes in memory do
//   bit 5: with a name file, the bytes also go into the root's lock file,
//          whose stamp tells a kept listing whether keys changed
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/posix_registry.h"
#include "platform/posix/posix_registry_value_format.h"
#include "temporary_registry_root.h"

namespace {

using namespace posix_registry;

bool fold_equal(const char *a, size_t a_length, const std::string &b) {
    if (a_length != b.size()) return false;
    for (size_t i = 0; i < b.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool fold_equal(const char *a, const std::string &b) { return fold_equal(a, strlen(a), b); }

// --- the values file, in memory ---

const char *const kProbes[] = {"", "a", "A", "v", "line1", "\xff"};
constexpr size_t kProbeCount = sizeof kProbes / sizeof kProbes[0];
const uint8_t kDword[4] = {1, 2, 3, 4};

struct Probe {
    bool found;
    uint32_t type;
    std::string data;
};

// As a load has them: bytes that are no values file hold no values.
void hold(const uint8_t *bytes, size_t size, Values &values) {
    if (!values_valid(bytes, size)) return;
    values.bytes = static_cast<uint8_t *>(malloc(size ? size : 1));
    if (!values.bytes) abort();
    memcpy(values.bytes, bytes, size);
    values.size = size;
}

bool inside(const void *span, size_t length, const Values &values) {
    const uint8_t *at = static_cast<const uint8_t *>(span);
    return at >= values.bytes && length <= values.size &&
           static_cast<size_t>(at - values.bytes) <= values.size - length;
}

Probe probe(const Values &values, const char *name) {
    Record record;
    if (!find_value(values, name, strlen(name), &record)) return {false, 0, ""};
    if (!fold_equal(record.name, record.name_length, name) || record.data_length > kMaxDataBytes ||
        !inside(record.name, record.name_length, values) || !inside(record.data, record.data_length, values))
        abort();
    return {true, record.type, std::string(reinterpret_cast<const char *>(record.data), record.data_length)};
}

// Sets "a" to kDword; the result must be a values file.
void set_a(const Values &old, Values &built) {
    const int32_t result =
        build_values(old, "a", 1, kRegistryDword, kDword, sizeof kDword, &built.bytes, &built.size);
    if (result != kRegistryOk || !values_valid(built.bytes, built.size)) abort();
}

void check_kept_values(const std::string &bytes, const Probe (&expected)[kProbeCount]);

void check_values(std::string bytes, uint8_t flags) {
    if ((flags & 4) && bytes.size() >= 4) memcpy(&bytes[0], "VRV1", 4);
    if ((flags & 8) && bytes.size() >= 12) {
        const uint8_t *records = reinterpret_cast<const uint8_t *>(bytes.data()) + 12;
        const uint32_t crc = values_checksum(records, bytes.size() - 12);
        for (int i = 0; i < 4; i++) bytes[8 + i] = static_cast<char>(crc >> (8 * i));
    }
    Values values;
    hold(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), values);
    Probe before[kProbeCount];
    for (size_t p = 0; p < kProbeCount; p++) before[p] = probe(values, kProbes[p]);

    // A write keeps every other value as it was, and adds none.
    Values after;
    set_a(values, after);
    for (size_t p = 0; p < kProbeCount; p++) {
        const Probe now = probe(after, kProbes[p]);
        if (fold_equal(kProbes[p], "a")) {
            if (!now.found || now.type != kRegistryDword ||
                now.data != std::string(reinterpret_cast<const char *>(kDword), sizeof kDword))
                abort();
        } else if (now.found != before[p].found ||
                   (now.found && (now.type != before[p].type || now.data != before[p].data))) {
            abort();
        }
    }

    // The same write again changes nothing.
    Values again;
    set_a(after, again);
    if (again.size != after.size || memcmp(again.bytes, after.bytes, after.size) != 0) abort();

    if (flags & 16) check_kept_values(bytes, before);
}

// --- the name files, on disk ---

const char kShort[] = "Fz";
const std::string kLong(255, 'Q');  // its directory name is cut and hashed

struct Fixture {
    TemporaryRegistryRoot root;
    std::string short_dir;
    std::string long_dir;

    Fixture() {
        if (!root.ok()) abort();
        for (const std::string &name : {std::string(kShort), kLong}) {
            RegistryKey *key = nullptr;
            if (posix_registry_create_key(name.c_str(), &key) != kRegistryOk) abort();
            posix_registry_close_key(key);
        }
        short_dir = root.directory() + "/fz";
        DIR *directory = opendir(root.directory().c_str());
        if (!directory) abort();
        while (const dirent *entry = readdir(directory))
            if (strchr(entry->d_name, '~')) long_dir = root.directory() + "/" + entry->d_name;
        closedir(directory);
        if (long_dir.empty()) abort();
    }
};

void write_file(const std::string &path, const uint8_t *data, size_t size) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put <= 0) abort();
        data += put;
        size -= static_cast<size_t>(put);
    }
    close(fd);
}

Fixture &fixture() {
    static Fixture made;
    return made;
}

// Behind a values file that a crash left empty, the kept copy holds the
// bytes: a handle finds each probe as the bytes in memory have it.
void check_kept_values(const std::string &bytes, const Probe (&expected)[kProbeCount]) {
    const std::string &dir = fixture().short_dir;
    write_file(dir + "/.values", nullptr, 0);
    write_file(dir + "/.values.kept", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    RegistryKey *key = nullptr;
    if (posix_registry_open_key(kShort, &key) != kRegistryOk) abort();
    static std::string room(kMaxDataBytes, 0);
    for (size_t p = 0; p < kProbeCount; p++) {
        uint32_t type = 0;
        uint32_t size = kMaxDataBytes;
        const int32_t result =
            posix_registry_query_value(key, kProbes[p], &type, reinterpret_cast<uint8_t *>(&room[0]), &size);
        const bool found = result == kRegistryOk;
        if (found != expected[p].found) abort();
        if (found && (type != expected[p].type || room.compare(0, size, expected[p].data) != 0 ||
                      size != expected[p].data.size()))
            abort();
    }
    posix_registry_close_key(key);
    unlink((dir + "/.values").c_str());
    unlink((dir + "/.values.kept").c_str());
}

void check_name_file(const std::string &bytes, uint8_t flags) {
    Fixture &fixture = ::fixture();
    if (flags & 32)
        write_file(fixture.root.directory() + "/.lock", reinterpret_cast<const uint8_t *>(bytes.data()),
                   bytes.size());
    // A fresh start: both names right, then the one of the input.
    write_file(fixture.short_dir + "/.name", reinterpret_cast<const uint8_t *>(kShort), strlen(kShort));
    write_file(fixture.long_dir + "/.name", reinterpret_cast<const uint8_t *>(kLong.data()), kLong.size());
    const std::string &dir = flags & 2 ? fixture.long_dir : fixture.short_dir;
    write_file(dir + "/.name", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());

    // The keys: the short one always, the long one unless its name is spoilt.
    // Twice through one handle: the second time from what it kept, once the
    // tree has settled, and the same names either way.
    RegistryKey *root = nullptr;
    if (posix_registry_open_key("", &root) != kRegistryOk) abort();
    std::string listed[2];
    for (std::string &names : listed) {
        char name[300];
        bool short_seen = false;
        uint32_t index = 0;
        int32_t result = kRegistryOk;
        for (; (result = posix_registry_enum_key(root, index, name, sizeof name)) == kRegistryOk; index++) {
            if (strlen(name) >= sizeof name) abort();
            if (fold_equal(name, kShort))
                short_seen = true;
            else if (!fold_equal(name, kLong))
                abort();
            names += name;
            names += '\n';
        }
        if (result != kRegistryNoMoreItems || !short_seen || index > 2) abort();
    }
    if (listed[0] != listed[1]) abort();
    posix_registry_close_key(root);

    // The short key's directory name is its own: it opens whatever its .name holds.
    RegistryKey *key = nullptr;
    if (posix_registry_open_key(kShort, &key) != kRegistryOk) abort();
    posix_registry_close_key(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    if (flags & 1)
        check_name_file(bytes, flags);
    else
        check_values(bytes, flags);
    return 0;
}
