// Whatever lies in a key's values file or name file, reading the registry
// gives sane answers: sizes within the room, names that fit, values that
// survive the next write, and nothing written outside the buffers given.
//
// Input: one byte of flags, then the file's bytes.
//   bit 0: the bytes are a name file (else the values file)
//   bit 1: the name file of the long key (else of the short one)
//   bit 2: the values file starts with the right magic
//   bit 3: the values file's checksum is made right
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/posix_registry.h"
#include "temporary_registry_root.h"

namespace {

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

uint32_t crc32(const uint8_t *bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

bool fold_equal(const char *a, const std::string &b) {
    if (strlen(a) != b.size()) return false;
    for (size_t i = 0; i < b.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

constexpr uint32_t kLargest = 1u << 20;
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kCanaryBytes = 64;  // after the data: a write there is one too many
const char *const kProbes[] = {"", "a", "A", "v", "line1", "\xff"};
constexpr uint32_t kRooms[] = {0, 1, 4, 1000, kLargest};
constexpr size_t kProbeCount = sizeof kProbes / sizeof kProbes[0];

struct Probe {
    int32_t result;
    uint32_t type;
    std::string data;
};

// A buffer of exactly the room, so that the sanitizer sees a write past it.
Probe query(RegistryKey *key, const char *name, uint32_t room) {
    uint8_t *buffer = static_cast<uint8_t *>(malloc(room ? room : 1));
    memset(buffer, kCanary, room < kCanaryBytes ? room : kCanaryBytes);
    uint32_t type = 0;
    uint32_t size = room;
    const int32_t result = posix_registry_query_value(key, name, &type, buffer, &size);
    if (result != kRegistryOk && result != kRegistryNotFound && result != kRegistryMoreData) abort();
    if (result == kRegistryOk && size > room) abort();
    if (result == kRegistryMoreData && (size <= room || size > kLargest)) abort();
    const uint32_t filled = result == kRegistryOk ? size : 0;
    const uint32_t checked_end = filled + kCanaryBytes < room ? filled + kCanaryBytes : room;
    const uint32_t set_end = room < kCanaryBytes ? room : kCanaryBytes;
    for (uint32_t i = filled; i < checked_end && i < set_end; i++)
        if (buffer[i] != kCanary) abort();
    Probe probe = {result, type,
                   result == kRegistryOk ? std::string(reinterpret_cast<char *>(buffer), size) : ""};
    free(buffer);
    return probe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Fixture fixture;
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    // A fresh start: both names right, no values.
    write_file(fixture.short_dir + "/.name", reinterpret_cast<const uint8_t *>(kShort), strlen(kShort));
    write_file(fixture.long_dir + "/.name", reinterpret_cast<const uint8_t *>(kLong.data()), kLong.size());
    unlink((fixture.short_dir + "/.values").c_str());
    if (flags & 1) {
        const std::string &dir = flags & 2 ? fixture.long_dir : fixture.short_dir;
        write_file(dir + "/.name", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    } else {
        if ((flags & 4) && bytes.size() >= 4) memcpy(&bytes[0], "VRV1", 4);
        if ((flags & 8) && bytes.size() >= 12) {
            const uint32_t crc =
                crc32(reinterpret_cast<const uint8_t *>(bytes.data()) + 12, bytes.size() - 12);
            for (int i = 0; i < 4; i++) bytes[8 + i] = static_cast<char>(crc >> (8 * i));
        }
        write_file(fixture.short_dir + "/.values", reinterpret_cast<const uint8_t *>(bytes.data()),
                   bytes.size());
    }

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

    RegistryKey *key = nullptr;
    if (posix_registry_open_key(kShort, &key) != kRegistryOk) abort();
    Probe before[kProbeCount];
    for (size_t p = 0; p < kProbeCount; p++) {
        for (uint32_t room : kRooms) before[p] = query(key, kProbes[p], room);
        uint32_t type = 0;
        uint32_t needed = 0;
        const int32_t sized = posix_registry_query_value(key, kProbes[p], &type, nullptr, &needed);
        if (sized != before[p].result) abort();
        if (sized == kRegistryOk && (needed != before[p].data.size() || type != before[p].type)) abort();
    }

    // A write keeps every other readable value as it was.
    const uint8_t dword[4] = {1, 2, 3, 4};
    if (posix_registry_set_value(key, "a", kRegistryDword, dword, sizeof dword) != kRegistryOk) abort();
    for (size_t p = 0; p < kProbeCount; p++) {
        const Probe after = query(key, kProbes[p], kLargest);
        if (fold_equal(kProbes[p], "a")) {
            if (after.result != kRegistryOk || after.type != kRegistryDword ||
                after.data != std::string(reinterpret_cast<const char *>(dword), 4))
                abort();
        } else if (before[p].result == kRegistryOk) {
            if (after.result != kRegistryOk || after.type != before[p].type || after.data != before[p].data)
                abort();
        }
    }
    posix_registry_close_key(key);
    return 0;
}
