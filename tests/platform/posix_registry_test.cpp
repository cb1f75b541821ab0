// The on-disk registry of the POSIX table, in a root of each test's own:
// what the store relies on (values byte for byte, names without case, keys
// created with their parents, enumeration, deletion), and what it must stand
// up to (hostile names, crashes, damaged files, threads).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_registry.h"
#include "platform/posix/posix_registry_files.h"
#include "platform/posix/posix_registry_subkeys.h"
#include "platform/posix/posix_registry_values.h"
#include "temporary_registry_root.h"
#include "test_platform.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Turns text into the bytes a registry value would hold, with one zero byte after it unless the
// caller asks otherwise: "abc" gives four bytes by default and three with terminator set to false.
// An empty text with a terminator is therefore one byte long, not zero, and the tests keep those
// two apart.
Bytes bytes_of(const std::string &text, bool terminator = true) {
    Bytes bytes(text.begin(), text.end());
    if (terminator) bytes.push_back(0);
    return bytes;
}

// Closes the key at the end of the scope.
class Key {
public:
    Key() = default;
    explicit Key(RegistryKey *handle) : handle_(handle) {}
    // Taking over the handle clears the source, so a handle is closed once however often its Key
    // is passed on. Declaring the moves also removes the copies; with a copy, two destructors
    // would close the same handle.
    Key(Key &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    // By swapping, the handle held so far goes to the source object and is closed when that one is
    // destroyed, usually at the end of the statement. Assigning a Key to itself leaves it as it
    // was.
    Key &operator=(Key &&other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    // A failed create or open leaves the handle null, and then there is nothing to close. A call
    // whose result is dropped, such as a bare create_key("a"), closes its handle at the end of
    // that statement, while the key itself stays on disk.
    ~Key() {
        if (handle_) posix_registry_close_key(handle_);
    }
    RegistryKey *get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    RegistryKey *handle_ = nullptr;
};

// Creates the key and records a test failure, without stopping the test, when the result differs
// from the expected one. Since the handle starts as null, a refused path gives a Key that tests as
// false.
Key create_key(const std::string &path, int32_t expected = kRegistryOk) {
    RegistryKey *handle = nullptr;
    EXPECT_EQ(posix_registry_create_key(path.c_str(), &handle), expected) << "create " << path;
    return Key(handle);
}

// The counterpart of create_key for keys that should exist already. A test that expects the key to
// be absent passes the expected error code, or asks key_exists, which reports no failure of its
// own.
Key open_key(const std::string &path, int32_t expected = kRegistryOk) {
    RegistryKey *handle = nullptr;
    EXPECT_EQ(posix_registry_open_key(path.c_str(), &handle), expected) << "open " << path;
    return Key(handle);
}

// Any result but kRegistryOk counts as absent, so a refused path and a missing key look the same
// here. Tests that care which of the two it was call open_key with the code they expect.
bool key_exists(const std::string &path) {
    RegistryKey *handle = nullptr;
    if (posix_registry_open_key(path.c_str(), &handle) != kRegistryOk) return false;
    posix_registry_close_key(handle);
    return true;
}

// The size comes from the vector, so values with zero bytes inside are written whole. For an empty
// vector the data pointer may be null with a size of 0, which the store has to accept as a value
// without data.
int32_t set_value(const Key &key, const std::string &name, uint32_t type, const Bytes &data) {
    return posix_registry_set_value(key.get(), name.c_str(), type, data.data(),
                                    static_cast<uint32_t>(data.size()));
}

// What one query gave back: its result, the type it reported, and the data cut to the size it
// reported.
struct Read {
    int32_t result;
    uint32_t type;
    Bytes data;
};

// Queries with a buffer of the given room, by default 2 MiB, twice the largest value the store
// takes. The type starts as a filler pattern, so a call that reports success without setting the
// type shows up in a comparison. With a room of 0 the vector's pointer may be null, which makes
// this a size-only query; the exact answers for short buffers are therefore tested on the raw
// function.
Read query_value(const Key &key, const std::string &name, uint32_t room = 1u << 21) {
    Read read = {0, 0xAAAAAAAA, Bytes(room)};
    uint32_t size = room;
    read.result = posix_registry_query_value(key.get(), name.c_str(), &read.type, read.data.data(), &size);
    // The reported size counts only on success. After kRegistryMoreData it is the size needed,
    // which is larger than what was written, so the data is emptied instead.
    read.data.resize(read.result == kRegistryOk ? size : 0);
    return read;
}

// The subkeys by index until the enumeration ends, which it must do with
// kRegistryNoMoreItems.
std::vector<std::string> subkeys(const Key &key) {
    std::vector<std::string> names;
    char name[1001];
    int32_t result = kRegistryOk;
    // The index goes up after each name that was returned, and the first other result ends the
    // loop. That result is kept and checked below, so an enumeration that breaks off with an error
    // isn't taken for a short list.
    for (uint32_t index = 0;
         (result = posix_registry_enum_key(key.get(), index, name, sizeof name)) == kRegistryOk; index++)
        names.push_back(name);
    EXPECT_EQ(result, kRegistryNoMoreItems);
    return names;
}

// The file names directly in a directory, sorted because directory order is unspecified. With the
// error code overload, a directory that can't be opened gives an empty list and no exception.
std::vector<std::string> entries(const fs::path &directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(directory, error))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &path, const std::string &contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// Counts this process's open descriptors through /proc. The descriptor that the iteration itself
// holds is counted too, but equally in each measurement, so two counts can be compared although
// neither is exact.
int open_descriptors() {
    int count = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

// The usual reflected CRC-32, one bit at a time: start from all ones, shift right, fold in the
// polynomial when a one drops out, invert at the end. It is worked out here apart from the store,
// so that the tests check the file format against a second implementation. Bytes before "from" are
// left out.
uint32_t crc32(const std::string &bytes, size_t from) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); i++) {
        crc ^= static_cast<uint8_t>(bytes[i]);
        for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

void put_u32(std::string &bytes, size_t at, uint32_t value) {
    // Lowest byte first, whatever the byte order of the machine: 300 is 0x12C and becomes 2C 01 00
    // 00. The four bytes must exist already, as they are overwritten and not appended.
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string u32(uint32_t value) {
    std::string bytes(4, 0);
    put_u32(bytes, 0, value);
    return bytes;
}

// A values file as the format describes it, with a correct checksum.
std::string values_file(uint32_t count, const std::string &records) {
    // The header is 12 bytes: the magic at 0, the count at 4 and the checksum at 8, written as
    // zero for now. The count is taken as given and not derived from the records, which lets a
    // test write a file whose count is a lie.
    std::string file = "VRV1" + u32(count) + u32(0) + records;
    // The checksum covers the records from byte 12 on, so filling it in doesn't change what it was
    // computed from. The magic and the count lie outside it; damage to those has to be noticed by
    // other checks.
    put_u32(file, 8, crc32(file, 12));
    return file;
}

// One value as stored: type, name length and data length, four bytes each, then the name without
// terminator and the data. Record(1, "line1", "x") is 12 + 5 + 1 = 18 bytes. The lengths are the
// true ones; tests that need false lengths put the fields together themselves.
std::string record(uint32_t type, const std::string &name, const std::string &data) {
    return u32(type) + u32(static_cast<uint32_t>(name.size())) + u32(static_cast<uint32_t>(data.size())) +
           name + data;
}

class PosixRegistryTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to touch a
    // registry when its own root could not be made.
    void SetUp() override { ASSERT_TRUE(root_.ok()); }
    // The directory that stands for the top of the registry. It need not exist until a key is
    // created in it; its parent is the temporary directory around it.
    fs::path root() const { return root_.directory(); }

    // GoogleTest builds a new fixture object for each test, so this member gives each test an
    // empty registry and ends with it.
    TemporaryRegistryRoot root_;
};

// A value to store and expect back unchanged. The name is a std::string because the empty one is
// meaningful: it addresses the key's default value.
struct ValueCase {
    const char *label;
    std::string name;
    uint32_t type;
    Bytes data;
};

// Values at the edges of what the store must keep: no data, text with and without its terminator,
// types it has no name for, and the largest size. Nothing here may be normalised on the way, not
// even text that lacks a terminator.
std::vector<ValueCase> value_cases() {
    Bytes every_byte;
    for (int i = 0; i < 256; i++) every_byte.push_back(static_cast<uint8_t>(i));
    Bytes largest(1u << 20);
    // Multiplying by 7 runs through all 256 byte values before it repeats, so lost or shifted
    // bytes in the large value would show, as they would not in a block of zeros.
    for (size_t i = 0; i < largest.size(); i++) largest[i] = static_cast<uint8_t>(i * 7);
    return {
        {"dword", "opt_update", kRegistryDword, {0x2C, 0x01, 0x00, 0x00}},
        {"999-character text", "line1", kRegistryString, bytes_of(std::string(999, 'x'))},
        {"empty text", "line2", kRegistryString, {0}},
        {"no data at all", "url", kRegistryString, {}},
        {"text without terminator", "raw", kRegistryString, bytes_of("abc", false)},
        {"any type, every byte", "blob", 0xDEADBEEF, every_byte},
        {"type zero", "none", 0, {0, 0, 0}},
        {"the default value", "", kRegistryDword, {1, 2, 3, 4}},
        {"largest value", "big", 3, largest},
    };
}

// Writes all the cases through one handle, closes it, and reads them through another. As the
// values share one key, each write also has to carry along those written before it.
TEST_F(PosixRegistryTest, ValuesComeBackByteForByteWithTypeAndSize) {
    const auto cases = value_cases();
    {
        Key key = create_key("Software\\Maker\\Product");
        for (const auto &c : cases) EXPECT_EQ(set_value(key, c.name, c.type, c.data), kRegistryOk) << c.label;
    }
    Key key = open_key("Software\\Maker\\Product");
    for (const auto &c : cases) {
        // Once with room for exactly the data and once with far more. The exact size must be
        // enough, with no spare byte asked for a terminator, and the large room must not lengthen
        // the answer.
        for (uint32_t room : {static_cast<uint32_t>(c.data.size()), 1u << 21}) {
            const Read read = query_value(key, c.name, room);
            EXPECT_EQ(read.result, kRegistryOk) << c.label;
            EXPECT_EQ(read.type, c.type) << c.label;
            EXPECT_EQ(read.data, c.data) << c.label << ", room " << room;
        }
    }
    // Rewriting with shorter data leaves no trace of the longer one.
    ASSERT_EQ(set_value(key, "line1", kRegistryString, bytes_of("short")), kRegistryOk);
    EXPECT_EQ(query_value(key, "line1").data, bytes_of("short"));
    // The largest value shares the key with the one just rewritten, so its return shows that a
    // rewrite keeps the neighbours whole.
    EXPECT_EQ(query_value(key, "big").data, cases.back().data);
}

// Pins both limits from either side: 1 MiB of data passes in the value cases above and one byte
// more is refused here; a name of 16383 bytes passes and one of 16384 is refused.
TEST_F(PosixRegistryTest, OversizedValuesAndNamesAreRefused) {
    Key key = create_key("k");
    const Bytes too_large((1u << 20) + 1);
    EXPECT_EQ(set_value(key, "big", 3, too_large), kRegistryInvalidParameter);
    EXPECT_EQ(set_value(key, std::string(16384, 'n'), 4, {1, 0, 0, 0}), kRegistryInvalidParameter);
    EXPECT_EQ(set_value(key, std::string(16383, 'n'), 4, {1, 0, 0, 0}), kRegistryOk);
    // Asked for in capitals, so that folding the case is covered at the full length of a name as
    // well.
    EXPECT_EQ(query_value(key, std::string(16383, 'N')).data, (Bytes{1, 0, 0, 0}));
    // The refused write must leave nothing behind, not a truncated value nor an empty one.
    EXPECT_EQ(query_value(key, "big").result, kRegistryNotFound);
    // A null pointer goes only with a size of zero. The next call has such a harmless pair but a
    // null key, so there the key alone is the reason for the refusal.
    EXPECT_EQ(posix_registry_set_value(key.get(), "v", 4, nullptr, 4), kRegistryInvalidParameter);
    EXPECT_EQ(posix_registry_set_value(nullptr, "v", 4, nullptr, 0), kRegistryInvalidParameter);
}

// Calls the raw function, because the outcome depends on which pointers are null and on what the
// size held before. The table gives the room passed in and what must stand in the size and the
// type afterwards.
TEST_F(PosixRegistryTest, QueryAnswersForTheRoomGiven) {
    Key key = create_key("k");
    const Bytes ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(set_value(key, "ten", kRegistryString, ten), kRegistryOk);
    ASSERT_EQ(set_value(key, "empty", kRegistryString, {}), kRegistryOk);

    struct Case {
        const char *label;
        const char *name;
        uint32_t room;
        bool with_data;
        int32_t result;
        uint32_t size_after;  // what *size holds afterwards
        uint32_t type_after;
    };
    // When the room is too small, the size turns into the size needed: 9 goes in and 10 comes out.
    // A null buffer asks for just that size and succeeds. For a missing value both outputs keep
    // what the caller put there, so 1000 stays 1000 and the type stays 77.
    const Case cases[] = {
        {"exact room", "ten", 10, true, kRegistryOk, 10, kRegistryString},
        {"more room", "ten", 1000, true, kRegistryOk, 10, kRegistryString},
        {"one byte short", "ten", 9, true, kRegistryMoreData, 10, kRegistryString},
        {"no room", "ten", 0, true, kRegistryMoreData, 10, kRegistryString},
        {"size only", "ten", 0, false, kRegistryOk, 10, kRegistryString},
        {"empty value, no room", "empty", 0, true, kRegistryOk, 0, kRegistryString},
        {"missing value", "eleven", 1000, true, kRegistryNotFound, 1000, 77},
        {"missing value, size only", "eleven", 5, false, kRegistryNotFound, 5, 77},
    };
    for (const auto &c : cases) {
        uint8_t buffer[1000];
        // The filler shows which bytes were written. It differs from the data, whose bytes run
        // from 1 to 10, so a single stray byte can be told from an untouched one.
        memset(buffer, 0xEE, sizeof buffer);
        uint32_t type = 77;
        uint32_t size = c.room;
        EXPECT_EQ(posix_registry_query_value(key.get(), c.name, &type, c.with_data ? buffer : nullptr, &size),
                  c.result)
            << c.label;
        EXPECT_EQ(size, c.size_after) << c.label;
        EXPECT_EQ(type, c.type_after) << c.label;
        // The buffer may be touched only on success. One byte short, 9 for 10, must not give the
        // first nine bytes; the loop below then expects all 1000 bytes to be filler still.
        const size_t filled = c.result == kRegistryOk && c.with_data ? size : 0;
        EXPECT_EQ(0, memcmp(buffer, ten.data(), filled)) << c.label;
        for (size_t i = filled; i < sizeof buffer; i++)
            ASSERT_EQ(buffer[i], 0xEE) << c.label << " wrote byte " << i;
    }

    uint32_t type = 0;
    // With neither buffer nor size, the call answers whether the value exists and what its type
    // is.
    EXPECT_EQ(posix_registry_query_value(key.get(), "ten", &type, nullptr, nullptr), kRegistryOk);
    EXPECT_EQ(type, kRegistryString);
    uint8_t buffer[16];
    // A buffer without a size is refused, since the call could not know how much fits into it.
    EXPECT_EQ(posix_registry_query_value(key.get(), "ten", &type, buffer, nullptr),
              kRegistryInvalidParameter);
    EXPECT_EQ(posix_registry_query_value(nullptr, "ten", &type, nullptr, nullptr), kRegistryInvalidParameter);
}

// The first creation fixes the spelling, and later calls reach the same key or value in any case.
// The listings at the end would show a second key or a changed spelling at each of the three
// levels.
TEST_F(PosixRegistryTest, NamesIgnoreCaseAndKeepTheCaseOfTheirCreation) {
    {
        Key key = create_key("Software\\Maker\\Product");
        ASSERT_EQ(set_value(key, "Opt_Update", kRegistryDword, {1, 0, 0, 0}), kRegistryOk);
    }
    {
        Key same = create_key("SOFTWARE\\maker\\PRODUCT");
        EXPECT_EQ(query_value(same, "OPT_UPDATE").data, (Bytes{1, 0, 0, 0}));
        // Writing under another spelling must replace the value and not add one beside it; the
        // next query, spelled in a third way, would otherwise be free to find the old 1.
        ASSERT_EQ(set_value(same, "opt_UPDATE", kRegistryDword, {2, 0, 0, 0}), kRegistryOk);
        EXPECT_EQ(query_value(same, "Opt_Update").data, (Bytes{2, 0, 0, 0}));
    }
    create_key("software\\MAKER\\product\\Child");
    EXPECT_EQ(subkeys(open_key("")), std::vector<std::string>{"Software"});
    EXPECT_EQ(subkeys(open_key("software\\maker")), std::vector<std::string>{"Product"});
    EXPECT_EQ(subkeys(open_key("Software\\Maker\\Product")), std::vector<std::string>{"Child"});

    // Only ASCII letters fold: these two are different keys, as are the
    // values beside them.
    Key latin = create_key("latin");
    // In Latin-1 these two bytes are the capital and the small form of one letter. They differ by
    // 0x20 just as "A" and "a" do, so folding that went by this bit instead of by the range of
    // letters would merge them.
    create_key("latin\\\xC4");
    create_key("latin\\\xE4");
    EXPECT_EQ(subkeys(latin).size(), 2u);
    ASSERT_EQ(set_value(latin, "\xC4", 1, {1}), kRegistryOk);
    EXPECT_EQ(query_value(latin, "\xE4").result, kRegistryNotFound);
}

// Begins with no directory at all. A failed open must leave it so, while one create makes the
// root, private to its user, and the four levels down to the last name.
TEST_F(PosixRegistryTest, CreateMakesTheRootAndEveryMissingKeyOnTheWay) {
    open_key("a", kRegistryNotFound);
    EXPECT_FALSE(fs::exists(root())) << "a failed open makes nothing";

    Key deep = create_key("a\\b\\c\\d");
    ASSERT_TRUE(deep);
    struct stat info;
    ASSERT_EQ(stat(root().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const char *path : {"a", "a\\b", "a\\b\\c", "a\\b\\c\\d"}) EXPECT_TRUE(key_exists(path)) << path;
    // Missing at the top, beside a key, below the deepest one, and in the middle. The last has a
    // final name that exists elsewhere, so a match on that name alone would be noticed.
    for (const char *path : {"b", "a\\c", "a\\b\\c\\d\\e", "a\\b\\x\\d"})
        EXPECT_FALSE(key_exists(path)) << path;

    ASSERT_EQ(set_value(deep, "v", 1, {7}), kRegistryOk);
    // Creating a key that exists opens it with its values, also when the path is spelled in
    // another case.
    Key again = create_key("a\\B\\c\\D");
    EXPECT_EQ(query_value(again, "v").data, Bytes{7});
    EXPECT_EQ(subkeys(open_key("a\\b\\c")), std::vector<std::string>{"d"});
}

// Lists the paths that are tidied up and those that are refused. Empty names inside or at the end
// are skipped, but a leading backslash is an error; a path may have 32 names of up to 255 bytes.
TEST_F(PosixRegistryTest, PathFormsAreTakenOrRefused) {
    std::string levels_32 = "l";
    // One "l" to begin with and 31 more give exactly 32 levels. The cases below use it as it
    // stands, with a 33rd level, and with trailing backslashes that add none.
    for (int i = 1; i < 32; i++) levels_32 += "\\l";
    struct Case {
        std::string path;
        int32_t result;
        const char *same_as;  // for a path that is taken: the key it names
    };
    const Case cases[] = {
        {"", kRegistryOk, ""},
        {"a\\", kRegistryOk, "a"},
        {"a\\b\\", kRegistryOk, "a\\b"},
        {"a\\\\b", kRegistryOk, "a\\b"},
        {"a\\\\\\", kRegistryOk, "a"},
        {"\\a", kRegistryBadPathname, nullptr},
        {"\\", kRegistryBadPathname, nullptr},
        {"\\\\a", kRegistryBadPathname, nullptr},
        {levels_32, kRegistryOk, nullptr},
        {levels_32 + "\\l", kRegistryBadPathname, nullptr},
        {levels_32 + "\\\\\\", kRegistryOk, nullptr},  // empty names do not count
        {std::string(255, 'n'), kRegistryOk, nullptr},
        {std::string(256, 'n'), kRegistryBadPathname, nullptr},
        {"a\\" + std::string(256, 'n'), kRegistryBadPathname, nullptr},
    };
    for (const auto &c : cases) {
        // Taken anew for each case, since the earlier ones add keys. It also creates the root, so
        // that a refused path is compared with a real listing and not with a failed open.
        const std::vector<std::string> before = subkeys(create_key(""));
        Key key = create_key(c.path, c.result);
        open_key(c.path, c.result);
        if (c.result != kRegistryOk) {
            EXPECT_EQ(subkeys(open_key("")), before) << "nothing made for " << c.path;
            // Delete has to judge a path as create and open do, with the same error code and not
            // with a plain "not found".
            EXPECT_EQ(posix_registry_delete_key(c.path.c_str()), c.result);
            continue;
        }
        if (!c.same_as) continue;
        // The value holds the path as it was spelled, so reading it through the tidy spelling
        // proves that both name the same key. Later cases overwrite the marker, and an old one
        // could not pass for the new.
        ASSERT_EQ(set_value(key, "marker", 1, bytes_of(c.path)), kRegistryOk);
        EXPECT_EQ(query_value(open_key(c.same_as), "marker").data, bytes_of(c.path)) << c.path;
    }
    EXPECT_EQ(subkeys(open_key("a")), std::vector<std::string>{"b"}) << "no key without a name";

    RegistryKey *handle = nullptr;
    EXPECT_EQ(posix_registry_create_key(nullptr, &handle), kRegistryInvalidParameter);
    EXPECT_EQ(posix_registry_open_key(nullptr, &handle), kRegistryInvalidParameter);
    EXPECT_EQ(posix_registry_create_key("a", nullptr), kRegistryInvalidParameter);
    EXPECT_EQ(posix_registry_delete_key(nullptr), kRegistryInvalidParameter);
    // None of the refused calls may have written to the output, not even those whose output
    // pointer was usable.
    EXPECT_EQ(handle, nullptr);
}

// Creates the names out of order and expects a sorted list. An underscore (0x5F) comes after "Z"
// (0x5A) but before "a" (0x61), so "_under" stands last only when names are compared in upper
// case; folding to lower case would put it ahead of "ab".
TEST_F(PosixRegistryTest, SubkeysEnumerateSortedWithoutCaseStableAndThenEnd) {
    Key parent = create_key("app");
    for (const char *name : {"beta", "_under", "Zeta", "a_b", "ALPHA2", "gamma", "ab", "Alpha", "10", "9"})
        create_key(std::string("app\\") + name);
    ASSERT_EQ(set_value(parent, "value", 1, {1}), kRegistryOk);  // values are not subkeys
    // Compared in upper case, as Windows does: "_" after the letters.
    const std::vector<std::string> expected = {"10",  "9",    "ab",    "Alpha", "ALPHA2",
                                               "a_b", "beta", "gamma", "Zeta",  "_under"};
    EXPECT_EQ(subkeys(parent), expected);
    EXPECT_EQ(subkeys(open_key("APP")), expected);

    char name[16];
    // Ten subkeys have the indices 0 to 9, so 10 is the first one past the end. The largest index
    // follows, to catch a calculation that wraps or a conversion to a signed number.
    EXPECT_EQ(posix_registry_enum_key(parent.get(), 10, name, sizeof name), kRegistryNoMoreItems);
    EXPECT_EQ(posix_registry_enum_key(parent.get(), 0xFFFFFFFF, name, sizeof name), kRegistryNoMoreItems);
    EXPECT_EQ(subkeys(create_key("app\\beta")), std::vector<std::string>{});
    EXPECT_EQ(posix_registry_enum_key(parent.get(), 0, nullptr, 16), kRegistryInvalidParameter);
}

// The room is counted in bytes with the terminator: "abcdef" needs 7, so 6 is refused although the
// letters alone would fit.
TEST_F(PosixRegistryTest, SubkeyNameMustFitWithItsTerminator) {
    Key parent = create_key("p");
    create_key("p\\abcdef");
    struct Case {
        uint32_t bytes;
        int32_t result;
    };
    for (const Case c : {Case{0, kRegistryMoreData}, Case{1, kRegistryMoreData}, Case{6, kRegistryMoreData},
                         Case{7, kRegistryOk}, Case{1001, kRegistryOk}}) {
        char name[1001];
        memset(name, 'Z', sizeof name);
        EXPECT_EQ(posix_registry_enum_key(parent.get(), 0, name, c.bytes), c.result) << c.bytes;
        if (c.result == kRegistryOk) EXPECT_STREQ(name, "abcdef");
        // On success the bytes after the terminator must keep their filler, here from byte 7 on.
        // On failure that holds from byte 0: a name that doesn't fit isn't given in part.
        for (size_t i = c.result == kRegistryOk ? 7 : 0; i < sizeof name; i++)
            ASSERT_EQ(name[i], 'Z') << "room " << c.bytes << ", byte " << i;
    }
}

// Deletion goes one leaf at a time and never takes subkeys along. The refusal is checked for side
// effects first, then the tree is taken down from the bottom.
TEST_F(PosixRegistryTest, DeleteTakesALeafWithItsValuesAndRefusesAKeyWithSubkeys) {
    {
        Key app = create_key("App");
        ASSERT_EQ(set_value(app, "opt_url", 1, bytes_of("u")), kRegistryOk);
        Key hint = create_key("App\\Hint");
        ASSERT_EQ(set_value(hint, "line1", 1, bytes_of("l")), kRegistryOk);
        create_key("App\\Other");
    }
    EXPECT_EQ(posix_registry_delete_key("App"), kRegistryAccessDenied);
    EXPECT_EQ(query_value(open_key("App"), "opt_url").data, bytes_of("u"));
    EXPECT_EQ(subkeys(open_key("App")), (std::vector<std::string>{"Hint", "Other"}));

    EXPECT_EQ(posix_registry_delete_key("APP\\hint"), kRegistryOk);
    EXPECT_FALSE(key_exists("App\\Hint"));
    EXPECT_EQ(subkeys(open_key("App")), std::vector<std::string>{"Other"});
    EXPECT_EQ(posix_registry_delete_key("App\\Hint"), kRegistryNotFound);
    EXPECT_EQ(posix_registry_delete_key("Nope\\Hint"), kRegistryNotFound);
    // The empty path names the root of the registry, which can't be deleted.
    EXPECT_EQ(posix_registry_delete_key(""), kRegistryAccessDenied);

    // A new key of the same name starts without the old values.
    EXPECT_EQ(query_value(create_key("App\\Hint"), "line1").result, kRegistryNotFound);
    EXPECT_EQ(posix_registry_delete_key("App\\Hint"), kRegistryOk);
    EXPECT_EQ(posix_registry_delete_key("App\\Other\\"), kRegistryOk);
    EXPECT_EQ(posix_registry_delete_key("App"), kRegistryOk);
    EXPECT_EQ(subkeys(open_key("")), std::vector<std::string>{});
    // Of the whole tree just the lock file is left, so a deletion leaves no set-aside directory or
    // values file behind.
    EXPECT_EQ(entries(root()), std::vector<std::string>{".lock"});
}

// A handle outlives its key but answers with a code of its own, kRegistryKeyDeleted, so that a
// caller can tell a vanished key from a missing value.
TEST_F(PosixRegistryTest, AHandleOfADeletedKeyFailsAndBringsNothingBack) {
    Key key = create_key("gone");
    ASSERT_EQ(set_value(key, "v", 1, {1}), kRegistryOk);
    ASSERT_EQ(posix_registry_delete_key("gone"), kRegistryOk);
    EXPECT_EQ(set_value(key, "v", 1, {2}), kRegistryKeyDeleted);
    EXPECT_EQ(query_value(key, "v").result, kRegistryKeyDeleted);
    char name[16];
    EXPECT_EQ(posix_registry_enum_key(key.get(), 0, name, sizeof name), kRegistryKeyDeleted);
    // The write above must not have made the key's directory again on its way to failing.
    EXPECT_FALSE(key_exists("gone"));
}

// Sets every time stamp below the root an hour back, as in a tree stored
// long ago.
void age(const fs::path &root) {
    // The first entry is the access time and the second the modification time.
    const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const auto &entry : fs::recursive_directory_iterator(root))
        utimensat(AT_FDCWD, entry.path().c_str(), hour_ago, AT_SYMLINK_NOFOLLOW);
    // The iterator visits what lies below the root and not the root itself, so this takes a call
    // of its own. Setting the times of an entry doesn't change the modification time of the
    // directory that holds it, so the order of the calls doesn't matter.
    utimensat(AT_FDCWD, root.c_str(), hour_ago, AT_SYMLINK_NOFOLLOW);
}

// Runs a registry change in another process, with a layer of its own.
void in_other_process(const std::function<void()> &change) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        change();
        // Leaves at once, without destructors or exit handlers. Otherwise the child would go on
        // with the copied test and clean up the temporary root that the parent still uses. A
        // change reports its own failure by leaving with 1.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Fresh or old, changed here or by another process: whatever the time
// stamps can tell, each enumeration sees the subkeys as they are.
TEST_F(PosixRegistryTest, AnOpenHandleListsTheSubkeysAsTheyAreNow) {
    struct Case {
        const char *label;
        std::function<void(const std::string &parent)> change;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"created here", [](const std::string &parent) { create_key(parent + "\\b"); }, {"a", "b", "c"}},
        {"deleted here", [](const std::string &parent) { posix_registry_delete_key((parent + "\\a").c_str()); },
         {"c"}},
        {"created by another process",
         [](const std::string &parent) {
             in_other_process([&] {
                 RegistryKey *made = nullptr;
                 if (posix_registry_create_key((parent + "\\B").c_str(), &made) != kRegistryOk) _exit(1);
                 posix_registry_close_key(made);
             });
         },
         {"a", "B", "c"}},
        {"deleted by another process",
         [](const std::string &parent) {
             in_other_process([&] {
                 if (posix_registry_delete_key((parent + "\\c").c_str()) != kRegistryOk) _exit(1);
             });
         },
         {"a"}},
    };
    for (const bool aged : {true, false}) {
        const std::string tree = aged ? "old" : "fresh";
        for (size_t i = 0; i < std::size(cases); i++) {
            const std::string parent = tree + "\\p" + std::to_string(i);
            create_key(parent + "\\a");
            create_key(parent + "\\c");
        }
        if (aged) age(root());
        for (size_t i = 0; i < std::size(cases); i++) {
            const std::string parent = tree + "\\p" + std::to_string(i);
            Key key = open_key(parent);
            ASSERT_EQ(subkeys(key), (std::vector<std::string>{"a", "c"})) << tree << ": " << cases[i].label;
            cases[i].change(parent);
            EXPECT_EQ(subkeys(key), cases[i].expected) << tree << ": " << cases[i].label;
        }
    }
}

// A start enumerates a key of a thousand hints, maybe a moment after a feed
// wrote them: one listing of the directory serves every index, also before
// the time stamps have settled. Only a key added or taken away, anywhere
// below the root while the stamps cannot tell, has it listed again.
TEST_F(PosixRegistryTest, AnEnumerationListsTheDirectoryOnce) {
    const auto fill = [](const std::string &parent) {
        for (int i = 0; i < 40; i++) create_key(parent + "\\Hint" + std::to_string(100 + i));
    };
    struct Case {
        const char *label;
        std::function<void()> write;  // the forty keys of "p"
        bool aged;
    };
    const Case cases[] = {
        {"written here a moment ago", [&] { fill("p"); }, false},
        {"written by another process a moment ago", [&] { in_other_process([&] { fill("p"); }); }, false},
        {"written long ago", [&] { fill("p"); }, true},
    };
    for (const Case &c : cases) {
        TemporaryRegistryRoot::remove_key_tree("elsewhere", 0);
        TemporaryRegistryRoot::remove_key_tree("p", 0);
        c.write();
        create_key("elsewhere");
        if (c.aged) age(root());
        Key key = open_key("p");
        const uint64_t before = posix_registry::directories_listed();
        const std::vector<std::string> names = subkeys(key);
        ASSERT_EQ(names.size(), 40u) << c.label;
        EXPECT_EQ(names.front(), "Hint100") << c.label;
        EXPECT_EQ(posix_registry::directories_listed() - before, 1u) << c.label;

        subkeys(key);
        EXPECT_EQ(posix_registry::directories_listed() - before, 1u) << c.label << ": nothing changed";

        in_other_process([] {
            RegistryKey *other = nullptr;
            if (posix_registry_open_key("elsewhere", &other) != kRegistryOk) _exit(1);
            const uint8_t data[1] = {1};
            if (posix_registry_set_value(other, "v", 1, data, 1) != kRegistryOk) _exit(1);
            posix_registry_close_key(other);
        });
        subkeys(key);
        EXPECT_EQ(posix_registry::directories_listed() - before, 1u) << c.label << ": a value set elsewhere";

        in_other_process([] {
            RegistryKey *made = nullptr;
            if (posix_registry_create_key("elsewhere\\below", &made) != kRegistryOk) _exit(1);
            posix_registry_close_key(made);
        });
        EXPECT_EQ(subkeys(key).size(), 40u) << c.label;
        EXPECT_EQ(posix_registry::directories_listed() - before, c.aged ? 1u : 2u)
            << c.label << ": a key added elsewhere";
    }
}

// As a start enumerates, and as another process may delete meanwhile: each
// index is answered from the subkeys as they are, and the end comes.
TEST_F(PosixRegistryTest, KeysDeletedDuringAnEnumerationShiftTheLaterIndices) {
    for (const char *name : {"k0", "k1", "k2", "k3", "k4"}) create_key(std::string("p\\") + name);
    age(root());
    Key parent = open_key("p");
    char name[16];
    ASSERT_EQ(posix_registry_enum_key(parent.get(), 0, name, sizeof name), kRegistryOk);
    EXPECT_STREQ(name, "k0");
    for (const char *gone : {"p\\k0", "p\\k1"}) ASSERT_EQ(posix_registry_delete_key(gone), kRegistryOk);
    ASSERT_EQ(posix_registry_enum_key(parent.get(), 1, name, sizeof name), kRegistryOk);
    EXPECT_STREQ(name, "k3");
    EXPECT_EQ(posix_registry_enum_key(parent.get(), 3, name, sizeof name), kRegistryNoMoreItems);
}

// A handle reads its values once; what this process changes since is seen
// by it, and what another process changes by every handle opened after.
TEST_F(PosixRegistryTest, AnOpenHandleSeesTheValuesChangedHere) {
    struct Case {
        const char *label;
        std::function<void(const Key &held, const std::string &path)> change;
        bool open_again;  // query through a handle opened after the change
        int32_t result;
        Bytes data;
    };
    const Case cases[] = {
        {"written through the handle",
         [](const Key &held, const std::string &) { set_value(held, "v", 1, bytes_of("new")); }, false,
         kRegistryOk, bytes_of("new")},
        {"written through another handle of the key",
         [](const Key &, const std::string &path) { set_value(open_key(path), "V", 1, bytes_of("new")); },
         false, kRegistryOk, bytes_of("new")},
        {"another value written", [](const Key &held, const std::string &) { set_value(held, "w", 1, {1}); },
         false, kRegistryOk, bytes_of("old")},
        {"key deleted", [](const Key &, const std::string &path) { posix_registry_delete_key(path.c_str()); },
         false, kRegistryKeyDeleted, {}},
        {"key deleted and made again",
         [](const Key &, const std::string &path) {
             posix_registry_delete_key(path.c_str());
             create_key(path);
         },
         false, kRegistryNotFound, {}},
        {"written by another process",
         [](const Key &, const std::string &path) {
             in_other_process([&] {
                 RegistryKey *other = nullptr;
                 if (posix_registry_open_key(path.c_str(), &other) != kRegistryOk) _exit(1);
                 const Bytes data = bytes_of("new");
                 posix_registry_set_value(other, "v", 1, data.data(), static_cast<uint32_t>(data.size()));
                 posix_registry_close_key(other);
             });
         },
         true, kRegistryOk, bytes_of("new")},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        const std::string path = "k" + std::to_string(i);
        Key held = create_key(path);
        ASSERT_EQ(set_value(held, "v", 1, bytes_of("old")), kRegistryOk);
        ASSERT_EQ(query_value(held, "v").data, bytes_of("old")) << c.label;
        c.change(held, path);
        // A change by another process is read through a new handle, the others through the one
        // held since before the change. For the key deleted and made again, the held handle
        // reaches the new key, which has no values: hence "not found" and not "key deleted".
        const Read read = c.open_again ? query_value(open_key(path), "v") : query_value(held, "v");
        EXPECT_EQ(read.result, c.result) << c.label;
        EXPECT_EQ(read.data, c.data) << c.label;
    }
}

// No handle spans the blocks, so what is read at the end comes from disk alone. In between, a
// second temporary root takes over for a while; keys must neither show through from the first nor
// stay visible once it ends.
TEST_F(PosixRegistryTest, KeysAndValuesOutliveTheirHandlesAndTheRootIsReadAtEveryCall) {
    {
        Key key = create_key("Software\\Maker\\Product\\App");
        ASSERT_EQ(set_value(key, "opt_update", kRegistryDword, {0x2C, 1, 0, 0}), kRegistryOk);
        ASSERT_EQ(set_value(key, "opt_url", kRegistryString, bytes_of("http://example.test/")), kRegistryOk);
        create_key("Software\\Maker\\Product\\App\\Hint");
    }
    {
        TemporaryRegistryRoot other;  // another user's registry, as it were
        ASSERT_TRUE(other.ok());
        EXPECT_FALSE(key_exists("Software\\Maker\\Product\\App"));
        create_key("Elsewhere");
    }
    // Back in the first root, as after a restart of the host.
    EXPECT_FALSE(key_exists("Elsewhere"));
    Key key = open_key("Software\\Maker\\Product\\App");
    EXPECT_EQ(query_value(key, "opt_update").data, (Bytes{0x2C, 1, 0, 0}));
    EXPECT_EQ(query_value(key, "opt_url").data, bytes_of("http://example.test/"));
    EXPECT_EQ(subkeys(key), std::vector<std::string>{"Hint"});
}

// Every name below the root is one of ours or an encoded name; nothing is a
// link; nothing lies beside the root.
void expect_only_encoded_names(const fs::path &root, const fs::path &parent) {
    EXPECT_EQ(entries(parent), std::vector<std::string>{"registry"});
    const std::regex encoded(
        "([a-z0-9_-]|%[0-9A-F]{2})+|([a-z0-9_-]|%[0-9A-F]{2})*(%[0-9A-F]?)?~[0-9a-f]{16}");
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename();
        EXPECT_FALSE(entry.is_symlink()) << entry.path();
        if (name == ".lock" || name == ".values" || name == ".values.kept" || name == ".name") continue;
        EXPECT_TRUE(entry.is_directory()) << entry.path();
        EXPECT_TRUE(std::regex_match(name, encoded)) << entry.path();
        EXPECT_LE(name.size(), 200u) << entry.path();
    }
}

TEST_F(PosixRegistryTest, HostileNamesStayInsideTheRoot) {
    const std::vector<std::string> names = {
        "..",
        ".",
        "/",
        "a/../../x",
        "../../../../etc",
        "%2E%2E",
        "%",
        "~",
        "~0000000000000000",
        ".values",
        ".name",
        ".lock",
        ".newkey",
        ".gone",
        ".values.tmp",
        ".values.kept",
        "\x01\x02\x1f\x7f",
        "\xff",
        "\xff\xfe\x80",
        "\t \r\n",
        std::string(255, 'a'),                               // plain, but too long a directory name
        std::string(254, 'a') + "b",                         // differs only in its last byte
        std::string(255, '.'),                               // every byte encoded
        std::string(159, 'a') + std::string(50, '.'),        // cut inside an encoded byte
        std::string(159, 'a') + std::string(49, '.') + "!",  // the same cut, another hash
        std::string(200, 'a'),                               // the longest plain one
        std::string(201, 'a'),                               // the shortest cut one
    };
    Key parent = create_key("h");
    for (const auto &name : names) {
        Key key = create_key("h\\" + name);
        ASSERT_TRUE(key) << name;
        ASSERT_EQ(set_value(key, "id", kRegistryString, bytes_of(name)), kRegistryOk);
    }
    std::vector<std::string> listed = subkeys(parent);
    EXPECT_EQ(listed.size(), names.size());
    std::vector<std::string> sorted_names = names;
    std::sort(sorted_names.begin(), sorted_names.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, sorted_names);
    for (const auto &name : names) {
        std::string upper = name;
        for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(query_value(open_key("h\\" + upper), "ID").data, bytes_of(name)) << name;
    }

    // Hostile value names are only names.
    Key values = create_key("v");
    const std::vector<std::string> value_names = {"..",   "/",  "../../x",
                                                  "\xff", "\\", std::string(16383, '.')};
    for (const auto &name : value_names) ASSERT_EQ(set_value(values, name, 1, bytes_of(name)), kRegistryOk);
    for (const auto &name : value_names) EXPECT_EQ(query_value(values, name).data, bytes_of(name));

    // A backslash inside a name opens a further level, also among dots.
    create_key("..\\..\\x");
    EXPECT_TRUE(key_exists("..\\.."));
    EXPECT_EQ(subkeys(open_key("..")), std::vector<std::string>{".."});

    expect_only_encoded_names(root(), root_.parent());
    for (const auto &name : names)
        EXPECT_EQ(posix_registry_delete_key(("h\\" + name).c_str()), kRegistryOk) << name;
    EXPECT_EQ(subkeys(parent), std::vector<std::string>{});
}

// Lays out by hand what interrupted changes leave on disk. Reading must see through it; a write
// clears the leftovers in its own key, and a create or delete those in the parent directory it
// works in.
TEST_F(PosixRegistryTest, LeftoversOfACrashAreIgnoredAndClearedByTheNextChange) {
    {
        Key hint = create_key("app\\hint");
        ASSERT_EQ(set_value(hint, "line1", 1, bytes_of("kept")), kRegistryOk);
    }
    // What a crash in each kind of change leaves behind.
    write_file(root() / "app" / "hint" / ".values.tmp", "VRV1 half written");
    fs::create_directories(root() / "app" / ".newkey" / "deeper");
    write_file(root() / "app" / ".newkey" / ".name", "ghost");
    fs::create_directories(root() / "app" / ".gone");
    write_file(root() / "app" / ".gone" / ".values", "old");
    // The name "stray" would be a valid directory name for a key, so being a file is the one thing
    // that marks it as none.
    write_file(root() / "app" / "stray", "not a key: a file");

    EXPECT_EQ(subkeys(open_key("app")), std::vector<std::string>{"hint"});
    EXPECT_FALSE(key_exists("app\\ghost"));
    EXPECT_FALSE(key_exists("app\\stray"));
    Key hint = open_key("app\\hint");
    EXPECT_EQ(query_value(hint, "line1").data, bytes_of("kept"));

    ASSERT_EQ(set_value(hint, "line2", 1, bytes_of("new")), kRegistryOk);
    EXPECT_EQ(query_value(hint, "line1").data, bytes_of("kept"));
    // The write went by way of this temporary name, or at least removed it: a half-written file
    // must not lie there for good.
    EXPECT_FALSE(fs::exists(root() / "app" / "hint" / ".values.tmp"));

    create_key("app\\new\\deep");
    EXPECT_FALSE(fs::exists(root() / "app" / ".newkey"));
    EXPECT_EQ(subkeys(open_key("app")), (std::vector<std::string>{"hint", "new"}));

    EXPECT_EQ(posix_registry_delete_key("app\\new\\deep"), kRegistryOk);
    // The deleted key was directly below "new", so that is where it may have been set aside. The
    // leftover in "app" is checked after the next deletion, which works in "app" itself.
    EXPECT_FALSE(fs::exists(root() / "app" / "new" / ".gone"));
    EXPECT_EQ(posix_registry_delete_key("app\\new"), kRegistryOk);
    EXPECT_FALSE(fs::exists(root() / "app" / ".gone"));
    EXPECT_EQ(subkeys(open_key("app")), std::vector<std::string>{"hint"});
}

// Overwrites a valid values file with damaged ones, one at a time. Each must read as if the key
// had no values, with no partial result, and must not stop the next write.
TEST_F(PosixRegistryTest, DamagedValuesFilesReadAsNoValues) {
    {
        Key key = create_key("k");
        ASSERT_EQ(set_value(key, "line1", 1, bytes_of("first")), kRegistryOk);
        ASSERT_EQ(set_value(key, "end_day", 4, {9, 0, 0, 0}), kRegistryOk);
    }
    const fs::path file = root() / "k" / ".values";
    const std::string good = read_file(file);
    // Pins the format byte for byte, so that files already on disk stay readable. Each of the two
    // records takes 23 bytes (12 + 5 + 6 and 12 + 7 + 4), which with the header makes 58. The
    // lengths are given explicitly because the data contains zero bytes, at which a plain literal
    // would end.
    ASSERT_EQ(good, values_file(2, record(1, "line1", std::string("first", 6)) +
                                       record(4, "end_day", std::string("\x09\0\0\0", 4))));

    std::vector<std::pair<std::string, std::string>> damaged;
    // Cuts at each length from the empty file to one byte short of the whole, 58 cases for these
    // 58 bytes.
    for (size_t length = 0; length < good.size(); length++)
        damaged.push_back({"cut at " + std::to_string(length), good.substr(0, length)});
    for (size_t at = 0; at < good.size(); at++) {
        std::string flipped = good;
        // Changing 0x20 turns a small letter into its capital. "Line1" would still be found under
        // "line1", as names ignore case, so for those bytes the checksum alone gives the damage
        // away.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
        damaged.push_back({"byte " + std::to_string(at) + " changed", flipped});
    }
    // Checksums right, layout wrong.
    const std::string line1 = record(1, "line1", "x");
    // From here on the checksum matches the contents, so the reader must find the fault in the
    // layout itself: in the count, the lengths, the bytes left over or the name.
    damaged.push_back({"count too high", values_file(2, line1)});
    damaged.push_back({"count too low", values_file(0, line1)});
    damaged.push_back({"huge count", values_file(0xFFFFFFFF, line1)});
    damaged.push_back({"trailing bytes", values_file(1, line1 + "junk")});
    damaged.push_back({"name past the end", values_file(1, u32(1) + u32(0x7FFFFFFF) + u32(0) + "line1")});
    damaged.push_back({"data past the end", values_file(1, u32(1) + u32(5) + u32(1000) + "line1x")});
    // Aims at overflow. The record's data begins at byte 12 + 12 + 5 = 29, and 29 + 0xFFFFFFF0
    // wraps to 13 in 32 bits, which lies inside the file; a bounds check on such a sum would let
    // the length pass.
    damaged.push_back({"data over the limit", values_file(1, u32(1) + u32(5) + u32(0xFFFFFFF0) + "line1x")});
    damaged.push_back({"name over the limit", values_file(1, record(1, std::string(16384, 'n'), "x"))});
    damaged.push_back({"name with a NUL", values_file(1, record(1, std::string("line1\0", 6), "x"))});
    damaged.push_back({"wrong magic", "VRV2" + values_file(1, line1).substr(4)});

    for (const auto &[label, contents] : damaged) {
        write_file(file, contents);
        // Opened after the file was replaced, since a handle may go on using values it has read
        // before. The write at the end of each round leaves a valid file, which the next round
        // overwrites.
        Key key = open_key("k");
        for (const char *name : {"line1", "end_day", "n"})
            EXPECT_EQ(query_value(key, name).result, kRegistryNotFound) << label << ": " << name;
        // The next write starts afresh, and reads back.
        ASSERT_EQ(set_value(key, "line2", 1, bytes_of("again")), kRegistryOk) << label;
        EXPECT_EQ(query_value(key, "line2").data, bytes_of("again")) << label;
    }
}

TEST_F(PosixRegistryTest, OddThingsInPlaceOfTheFilesAreNotFollowed) {
    ASSERT_EQ(set_value(create_key("k"), "v", 1, bytes_of("mine")), kRegistryOk);
    Key key = open_key("k");
    const fs::path file = root() / "k" / ".values";
    const fs::path outside = fs::path(root_.parent()) / "outside";

    struct Case {
        const char *label;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link to a good file outside the root",
         [&] {
             write_file(outside, values_file(1, record(1, "v", "theirs")));
             fs::create_symlink(outside, file);
         }},
        {"a directory", [&] { fs::create_directory(file); }},
        {"a FIFO, which must not hang the read", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
    };
    for (const auto &c : cases) {
        fs::remove_all(file);
        c.make();
        EXPECT_EQ(query_value(key, "v").result, kRegistryNotFound) << c.label;
        fs::remove_all(file);
        fs::remove(outside);
    }
}

// A key keeps a .name only where its directory's name would not give its
// name back: capitals, or a name cut and hashed. One that an older build
// wrote for a plain name is still read.
TEST_F(PosixRegistryTest, OnlyNamesThatTheirDirectoryCannotGiveBackKeepANameFile) {
    const struct {
        std::string name;
        bool name_file;
    } cases[] = {
        {"hint0001", false},
        {"spring sale", false},
        {"a%b~c.d", false},
        {"Spring", true},
        {"x\xE4", false},
        {std::string(255, 'l'), true},
    };
    for (const auto &c : cases) create_key("p\\" + c.name);
    std::vector<std::string> expected;
    for (const auto &c : cases) expected.push_back(c.name);
    const auto folded = [](std::string text) {
        for (char &c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    // Sorts the expected names as the enumeration does, without case. By plain bytes "Spring"
    // would come first, its capital sorting before the small letters; folded, it stands just
    // before "spring sale".
    std::sort(expected.begin(), expected.end(),
              [&](const std::string &a, const std::string &b) { return folded(a) < folded(b); });
    EXPECT_EQ(subkeys(open_key("p")), expected);
    size_t name_files = 0;
    for (const auto &entry : fs::directory_iterator(root() / "p")) name_files += fs::exists(entry.path() / ".name");
    size_t wanted = 0;
    for (const auto &c : cases) wanted += c.name_file;
    EXPECT_EQ(wanted, name_files);

    // Writes the .name that the store would not write itself, to show that one which merely
    // repeats the directory's name does no harm.
    create_key("q\\plain");
    write_file(root() / "q" / "plain" / ".name", "plain");
    EXPECT_EQ(subkeys(open_key("q")), std::vector<std::string>{"plain"});
}

TEST_F(PosixRegistryTest, ADamagedNameFileFallsBackToTheFoldedName) {
    create_key("p\\Kept");
    create_key("p\\" + std::string(255, 'L'));  // long: its .name is what makes it a key
    Key parent = open_key("p");
    EXPECT_EQ(subkeys(parent), (std::vector<std::string>{"Kept", std::string(255, 'L')}));

    // Damage from outside the layer: a handle opened after it sees it.
    for (const auto &entry : fs::directory_iterator(root() / "p")) write_file(entry.path() / ".name", "zzz");
    parent = open_key("p");
    EXPECT_EQ(subkeys(parent), std::vector<std::string>{"kept"});
    EXPECT_TRUE(key_exists("p\\KEPT"));
    EXPECT_FALSE(key_exists("p\\" + std::string(255, 'L')));
    create_key("p\\" + std::string(255, 'L'), kRegistryIoFailed);  // its place is taken

    // What is no key is not taken by a delete either.
    EXPECT_EQ(posix_registry_delete_key("p\\kept"), kRegistryOk);
    EXPECT_EQ(subkeys(parent), std::vector<std::string>{});
    EXPECT_EQ(posix_registry_delete_key("p"), kRegistryAccessDenied);
}

// What a feed's hints cost in flushes to disk: none where nothing older
// could be lost; one for a batch of runs that replaced stored values, after
// which their kept copies go; one for a run that finds a copy that no flush
// of this process will let go.
TEST_F(PosixRegistryTest, WritesFlushOnlyWhatAnOlderStateDependsOn) {
    const char *const kNames[] = {"start_month", "start_day", "start_year", "end_month", "end_day",
                                  "end_year",    "line1",     "line2",      "url"};
    const auto save = [&](const std::string &path, const std::string &text) {
        Key key = create_key(path);
        for (const char *name : kNames) set_value(key, name, kRegistryString, bytes_of(text + name));
    };
    const auto batch = [&](const std::string &text, size_t count) {
        for (size_t i = 0; i < count; i++) save("app\\batch" + std::to_string(i), text);
    };
    const auto kept_copies = [&] {
        size_t kept = 0;
        for (const auto &entry : fs::recursive_directory_iterator(root()))
            kept += entry.path().filename() == ".values.kept";
        return kept;
    };
    static time_t clock;
    clock = 1000000;
    posix_registry::set_clock([] { return clock; });
    save("app\\stored", "old ");
    batch("old ", posix_registry::kKeptBatch);
    posix_registry::flush_kept_copies();
    const struct {
        const char *label;
        std::function<void()> write;
        uint64_t flushes;
        size_t kept_after;
    } cases[] = {
        {"a hint into a new key", [&] { save("app\\new", "new "); }, 0, 0},
        {"a hint into a new key whose name keeps its case", [&] { save("app\\Capital", "new "); }, 1, 0},
        {"a stored hint with other values", [&] { save("app\\stored", "other "); }, 0, 1},
        {"the same again, its copy waiting in the batch", [&] { save("app\\stored", "more "); }, 0, 1},
        {"a stored hint with the values it holds", [&] { save("app\\stored", "more "); }, 0, 1},
        {"a key deleted", [&] { posix_registry_delete_key("app\\new"); }, 0, 1},
        {"stored hints with other values, the rest of a batch",
         [&] { batch("other ", posix_registry::kKeptBatch - 1); }, 1, 0},
        {"a stored hint whose copy another process left",
         [&] {
             in_other_process([&] { save("app\\stored", "theirs "); });
             save("app\\stored", "ours ");
         },
         1, 1},
        {"a batch as old as a flush may wait, at the next close",
         [&] {
             clock += posix_registry::kKeptSeconds;
             save("app\\batch0", "later ");
         },
         1, 0},
    };
    for (const auto &c : cases) {
        const uint64_t before = posix_registry::files_synced();
        c.write();
        EXPECT_EQ(posix_registry::files_synced() - before, c.flushes) << c.label;
        EXPECT_EQ(kept_copies(), c.kept_after) << c.label;
    }
    posix_registry::set_clock(nullptr);
    Key stored = open_key("app\\stored");
    for (const char *name : kNames) EXPECT_EQ(query_value(stored, name).data, bytes_of(std::string("ours ") + name));
}

// A machine that stops before a run of changes reached the disk may leave
// the values file torn; the values as they were before the run are read.
TEST_F(PosixRegistryTest, ATornValuesFileGivesTheValuesBeforeItsRun) {
    {
        Key key = create_key("k");
        ASSERT_EQ(set_value(key, "a", 1, bytes_of("a old")), kRegistryOk);
        ASSERT_EQ(set_value(key, "b", 1, bytes_of("b old")), kRegistryOk);
    }
    // A host killed in the middle of its run: the sets it made in a row go
    // together, or stand once a call of its own wrote them, unflushed.
    for (const bool written : {false, true}) {
        in_other_process([&] {
            RegistryKey *key = nullptr;
            if (posix_registry_open_key("k", &key) != kRegistryOk) _exit(1);
            const Bytes a = bytes_of("a new");
            const Bytes c = bytes_of("c new");
            posix_registry_set_value(key, "a", 1, a.data(), static_cast<uint32_t>(a.size()));
            posix_registry_set_value(key, "c", 1, c.data(), static_cast<uint32_t>(c.size()));
            if (written) posix_registry_query_value(key, "a", nullptr, nullptr, nullptr);
        });
        EXPECT_EQ(query_value(open_key("k"), "a").data, bytes_of(written ? "a new" : "a old"));
        EXPECT_EQ(query_value(open_key("k"), "c").result, written ? kRegistryOk : kRegistryNotFound);
    }

    const std::string whole = read_file(root() / "k" / ".values");
    const struct {
        const char *label;
        std::string torn;
    } cases[] = {
        {"empty", ""},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"zeros", std::string(whole.size(), '\0')},
    };
    for (const auto &c : cases) {
        write_file(root() / "k" / ".values", c.torn);
        Key key = open_key("k");
        EXPECT_EQ(query_value(key, "a").data, bytes_of("a old")) << c.label;
        EXPECT_EQ(query_value(key, "b").data, bytes_of("b old")) << c.label;
        EXPECT_EQ(query_value(key, "c").result, kRegistryNotFound) << c.label;
    }

    // The next run carries on from there, the copy still standing for it
    // until the flush of its batch lets the copy go.
    ASSERT_EQ(set_value(open_key("k"), "c", 1, bytes_of("c again")), kRegistryOk);
    const std::string after = read_file(root() / "k" / ".values");
    write_file(root() / "k" / ".values", "");
    EXPECT_EQ(query_value(open_key("k"), "b").data, bytes_of("b old")) << "torn again before the flush";
    write_file(root() / "k" / ".values", after);
    posix_registry::flush_kept_copies();
    Key key = open_key("k");
    EXPECT_EQ(query_value(key, "a").data, bytes_of("a old"));
    EXPECT_EQ(query_value(key, "c").data, bytes_of("c again"));
    EXPECT_EQ(entries(root() / "k"), std::vector<std::string>{".values"});
}

// A writer killed at any moment leaves each value whole, old or new, and
// each key whole with its name; the next writer carries on.
TEST_F(PosixRegistryTest, AKilledWriterLeavesTheOldStateOrTheNew) {
    const Bytes old_data(64 * 1024, 'o');
    const Bytes new_data(64 * 1024, 'n');
    {
        Key key = create_key("k");
        ASSERT_EQ(set_value(key, "v", 1, old_data), kRegistryOk);
    }
    for (int round = 0; round < 25; round++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RegistryKey *key = nullptr;
            if (posix_registry_open_key("k", &key) != kRegistryOk) _exit(1);
            for (;;) {
                for (const Bytes *data : {&new_data, &old_data}) {
                    posix_registry_set_value(key, "v", 1, data->data(), static_cast<uint32_t>(data->size()));
                    posix_registry_query_value(key, "v", nullptr, nullptr, nullptr);  // written now
                }
                RegistryKey *made = nullptr;
                if (posix_registry_create_key("k\\X\\Y\\Z", &made) == kRegistryOk)
                    posix_registry_close_key(made);
                for (const char *path : {"k\\X\\Y\\Z", "k\\X\\Y", "k\\X"}) posix_registry_delete_key(path);
            }
        }
        usleep(static_cast<useconds_t>(200 + round * 150));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        Key key = open_key("k");
        const Read read = query_value(key, "v");
        ASSERT_EQ(read.result, kRegistryOk) << "round " << round;
        EXPECT_TRUE(read.data == old_data || read.data == new_data) << "round " << round;
        std::string path = "k";
        for (const char *name : {"X", "Y", "Z"}) {
            const std::vector<std::string> below = subkeys(open_key(path));
            if (below.empty()) break;
            EXPECT_EQ(below, std::vector<std::string>{name}) << "round " << round;
            path += std::string("\\") + name;
        }
        // Whatever the kill left behind, the next changes go through.
        ASSERT_EQ(set_value(key, "v", 1, old_data), kRegistryOk);
        create_key("k\\X\\Y\\Z");
        for (const char *gone : {"k\\X\\Y\\Z", "k\\X\\Y", "k\\X"})
            ASSERT_EQ(posix_registry_delete_key(gone), kRegistryOk) << gone;
    }
}

// Runs a round of calls that succeed and calls that fail, and expects the number of open
// descriptors to stay the same. The failing ones matter most, since an early return is where a
// descriptor is easily forgotten.
TEST_F(PosixRegistryTest, NoDescriptorIsLeftOpen) {
    auto work = [&] {
        Key key = create_key("a\\b\\c");
        set_value(key, "v", 1, bytes_of("x"));
        query_value(key, "v");
        // "x" with its terminator takes two bytes, so a room of 1 leads to kRegistryMoreData.
        query_value(key, "v", 1);
        query_value(key, "missing");
        subkeys(open_key("a"));
        open_key("a\\missing", kRegistryNotFound);
        // Refused, because "a" has subkeys; the rest of the round relies on that.
        posix_registry_delete_key("a");
        write_file(root() / "a" / "b" / "c" / ".values", "damaged");
        query_value(key, "v");
        set_value(key, "w", 1, bytes_of("y"));
        create_key("a\\b\\c\\d");
        posix_registry_delete_key("a\\b\\c\\d");
        // The second deletion finds nothing, which covers the path where the key is missing.
        posix_registry_delete_key("a\\b\\c\\d");
    };
    work();  // the first round may open what the test framework keeps
    // Counted when the work's own handles are closed, as the Key objects end with each call. Three
    // further rounds then turn a leak of one descriptor per round into a difference of three.
    const int before = open_descriptors();
    for (int round = 0; round < 3; round++) work();
    EXPECT_EQ(open_descriptors(), before);
}

// Each thread has a key and a handle of its own, but both write below the same parent and list it
// while the other may be creating its key there.
TEST_F(PosixRegistryTest, TwoThreadsOnDifferentKeys) {
    std::atomic<int> failures{0};
    auto run = [&](const std::string &path) {
        Key key = create_key(path);
        for (uint8_t i = 0; i < 100; i++) {
            if (set_value(key, "n", kRegistryDword, {i, 0, 0, 0}) != kRegistryOk) failures++;
            // Only this thread writes to this key, so the query must give the number just written;
            // an older one would mean a lost or delayed write.
            const Read read = query_value(key, "n", 16);
            if (read.result != kRegistryOk || read.data != Bytes{i, 0, 0, 0}) failures++;
            // The parent exists by now, since the thread created its own key below it first. One
            // or two subkeys may be there, depending on how far the other thread is; more would be
            // a half-made key showing up.
            if (subkeys(open_key("shared")).size() > 2) failures++;
        }
    };
    std::thread first(run, "shared\\first");
    std::thread second(run, "shared\\second");
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(subkeys(open_key("shared")), (std::vector<std::string>{"first", "second"}));
}

// Sets or clears an environment variable for the scope.
class Environment {
public:
    // Remembers the value for the destructor to put back. It is copied because later changes to
    // the environment may invalidate getenv's pointer; the name is kept as a pointer and must
    // outlive the object, as the literals used here do.
    explicit Environment(const char *name) : name_(name) {
        const char *value = getenv(name);
        had_ = value != nullptr;
        if (value) value_ = value;
    }
    // An unset variable is restored as unset and not as empty, which is what had_ is for: the two
    // would look the same in value_.
    ~Environment() {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }
    // A null pointer removes the variable, while a pointer to an empty string sets it to nothing.
    // The root test needs both, as distinct cases.
    void set(const std::string *value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    std::string value_;
    bool had_ = false;
};

// Tries the sources by rank: the registry's own variable as it stands, then XDG_DATA_HOME, then
// HOME, the last two with a subdirectory added. An empty own variable counts as unset, and a
// relative XDG_DATA_HOME is passed over for HOME.
TEST_F(PosixRegistryTest, TheRootComesFromTheEnvironment) {
    const std::string parent = root_.parent();
    const std::string empty;
    const std::string own = parent + "/own";
    const std::string xdg = parent + "/xdg";
    const std::string relative = "relative/data";
    const std::string home = parent + "/home";
    struct Case {
        const std::string *own;
        const std::string *xdg;
        const std::string *home;
        std::string root;
    };
    const Case cases[] = {
        {&own, &xdg, &home, own},
        {nullptr, &xdg, &home, xdg + "/velmora/registry"},
        {&empty, &xdg, &home, xdg + "/velmora/registry"},
        {nullptr, &relative, &home, home + "/.local/share/velmora/registry"},
        {nullptr, nullptr, &home, home + "/.local/share/velmora/registry"},
    };
    // These restore the environment when the test body ends, before the fixture's root_ is
    // destroyed.
    Environment saved_own("VELMORA_REGISTRY_ROOT");
    Environment saved_xdg("XDG_DATA_HOME");
    Environment saved_home("HOME");
    for (const auto &c : cases) {
        saved_own.set(c.own);
        saved_xdg.set(c.xdg);
        saved_home.set(c.home);
        create_key("probe");
        EXPECT_TRUE(fs::is_directory(fs::path(c.root) / "probe")) << c.root;
        struct stat info;
        ASSERT_EQ(stat(c.root.c_str(), &info), 0) << c.root;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.root;
        // Some neighbouring cases expect the same root. Without this, the second could find the
        // "probe" that the first had made and pass for the wrong reason.
        fs::remove_all(c.root);
    }
    // A relative path would have been taken from the working directory, so nothing may have
    // appeared there.
    EXPECT_FALSE(fs::exists(relative));
}

}  // namespace

// The registry families of the test table: each fails on cue without
// touching what it would give back, and reaches the real registry otherwise.
TEST(TestPlatformRegistry, EachFamilyFailsOnCueAndLeavesItsOutputs) {
    TemporaryRegistryRoot root;
    ASSERT_TRUE(root.ok());
    TestPlatform &test = TestPlatform::install();
    const Platform &table = platform();
    RegistryKey *key = nullptr;
    ASSERT_EQ(table.registry_create_key("fixture\\leaf", &key), kRegistryOk);
    const uint8_t dword[4] = {5, 0, 0, 0};
    ASSERT_EQ(table.registry_set_value(key, "v", kRegistryDword, dword, 4), kRegistryOk);
    // An address that no registry call returns, used to see whether an output was written. It is
    // compared but never used as a key.
    RegistryKey *sentinel = reinterpret_cast<RegistryKey *>(&test);

    struct Case {
        Call family;
        std::function<int32_t()> call;  // checks its own outputs for the failure
    };
    const Case cases[] = {
        {Call::RegistryCreate,
         [&] {
             RegistryKey *made = sentinel;
             const int32_t result = table.registry_create_key("fixture\\made", &made);
             if (result != kRegistryOk) EXPECT_EQ(made, sentinel);
             if (result == kRegistryOk) table.registry_close_key(made);
             return result;
         }},
        {Call::RegistryOpen,
         [&] {
             RegistryKey *opened = sentinel;
             const int32_t result = table.registry_open_key("fixture", &opened);
             if (result != kRegistryOk) EXPECT_EQ(opened, sentinel);
             if (result == kRegistryOk) table.registry_close_key(opened);
             return result;
         }},
        {Call::RegistryQuery,
         [&] {
             uint8_t data[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
             uint32_t type = 77;
             uint32_t size = sizeof data;
             const int32_t result = table.registry_query_value(key, "v", &type, data, &size);
             if (result != kRegistryOk) {
                 EXPECT_EQ(type, 77u);
                 EXPECT_EQ(size, sizeof data);
                 EXPECT_EQ(data[0], 0xEE);
             }
             return result;
         }},
        {Call::RegistrySet,
         [&] {
             const uint8_t other[4] = {6, 0, 0, 0};
             const int32_t result = table.registry_set_value(key, "w", kRegistryDword, other, 4);
             uint32_t size = 4;
             uint8_t data[4];
             uint32_t type = 0;
             // Looks through the default table, so that the check isn't itself counted or made to
             // fail. The value must be there exactly when the call reported success; a failure
             // that had stored it all the same would show.
             const bool stored =
                 default_platform().registry_query_value(key, "w", &type, data, &size) == kRegistryOk;
             EXPECT_EQ(stored, result == kRegistryOk);
             return result;
         }},
        {Call::RegistryEnum,
         [&] {
             char name[8];
             memset(name, 'Z', sizeof name);
             RegistryKey *parent = nullptr;
             EXPECT_EQ(default_platform().registry_open_key("fixture", &parent), kRegistryOk);
             const int32_t result = table.registry_enum_key(parent, 0, name, sizeof name);
             default_platform().registry_close_key(parent);
             if (result != kRegistryOk) EXPECT_EQ(name[0], 'Z');
             return result;
         }},
        {Call::RegistryDelete,
         [&] {
             RegistryKey *made = nullptr;
             // Made through the default table before each of the two deletions. After the ordered
             // failure the key is still there and this just opens it again.
             EXPECT_EQ(default_platform().registry_create_key("fixture\\doomed", &made), kRegistryOk);
             default_platform().registry_close_key(made);
             const int32_t result = table.registry_delete_key("fixture\\doomed");
             RegistryKey *left = nullptr;
             const bool still_there =
                 default_platform().registry_open_key("fixture\\doomed", &left) == kRegistryOk;
             if (still_there) default_platform().registry_close_key(left);
             // An ordered failure must leave the key in place, and a reported success must have
             // removed it.
             EXPECT_EQ(still_there, result != kRegistryOk);
             return result;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.family));
        // The counters run on across the cases and the setup above, so just the difference is
        // compared.
        const int before = test.calls(c.family);
        // Orders the failure of the next call of this family. The second call in the loop goes
        // through, which shows that the order is used up after one call.
        test.fail_call(c.family, 1);
        EXPECT_NE(c.call(), kRegistryOk);
        EXPECT_EQ(c.call(), kRegistryOk);
        EXPECT_EQ(test.calls(c.family), before + 2);
    }
    // Closed while the root it belongs to is still set.
    table.registry_close_key(key);

    // Without a root of the test's own, nothing reaches the user's registry.
    unsetenv("VELMORA_REGISTRY_ROOT");
    RegistryKey *none = sentinel;
    EXPECT_NE(table.registry_create_key("fixture", &none), kRegistryOk);
    // A refusal for want of a root keeps the outputs untouched, just as an ordered failure does.
    EXPECT_EQ(none, sentinel);
    EXPECT_NE(table.registry_delete_key("fixture\\leaf"), kRegistryOk);
    TestPlatform::uninstall();
}
