// What a feed gives the real DLL under Wine: values kept as the next start
// finds them, hint keys that a start can list and delete, the address that
// the shell receives, and empty addresses that stay empty.
#include <string>
#include <vector>

#include "dll_network_fixture.h"

namespace {

std::string text_value(const std::string &path, const char *name, bool *present = nullptr) {
    char data[1024] = {};
    DWORD size = sizeof data - 1, type = 0;
    HKEY key;
    bool found = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        found = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(data), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (present) *present = found;
    return found ? data : "";
}

std::vector<std::string> subkeys(const std::string &path) {
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    char name[1024];
    for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof name) == ERROR_SUCCESS; index++) names.push_back(name);
    RegCloseKey(key);
    return names;
}

std::string hint_block(const std::string &id_line, const std::string &rest) {
    return "hint\n" + id_line + "line1:" + (id_line.empty() ? "no id" : id_line.substr(3, 12)) + "\n" + rest +
           "end hint\n";
}

TEST_F(DllNetworkTest, WhatAFeedStoresIsWhatTheNextStartFinds) {
    // The whole key path within the 260 characters of the registry's calls.
    const std::string longest(260 - strlen(kApplicationKey) - 1, 'k');
    const std::string feed =
        // Tries the store would keep as 0: refused, so nothing changes.
        "options\nattempts:65536\nupdate:20\nurl:" + feed_.host() + "/feed.txt\ncgi:" + cgi_.host() +
        "/report.cgi\nend options\n" +
        hint_block("id:until-2154\n", "end:12/31/2154\n") +
        hint_block("id:until-2999\n", "end:6/30/2999\n") +
        hint_block("id:from-2999\n", "start:6/1/2999\n") +
        hint_block("id:a\\b\n", "") + hint_block("", "") +
        hint_block("id:" + longest + "k\n", "") + hint_block("id:" + longest + "\n", "");
    feed_.play({{ok(feed)}});
    ASSERT_EQ(1, init(1));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_count());
    EXPECT_EQ(3, counts_so_far()[0].first);
    EXPECT_EQ(0xdeadbeefu, dword_value(kApplicationKey, "opt_attempts"));
    EXPECT_EQ((std::vector<std::string>{longest, "until-2154"}), subkeys(kApplicationKey));
    bool stray = true;
    text_value(kApplicationKey, "line1", &stray);
    EXPECT_FALSE(stray) << "hint values in the application key";

    // A new host with gethints 0 finds the hints a feed listed and still
    // downloads: no try count of 0 was stored.
    reload();
    {
        std::lock_guard<std::mutex> lock(counted_mutex);
        counted.clear();
    }
    ASSERT_EQ(1, init(1));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    EXPECT_EQ(3, api_.counthints());
    ASSERT_TRUE(wait_for_count());
    EXPECT_EQ(2u, feed_.requests().size());
    EXPECT_EQ(3, counts_so_far()[0].first);
}

// Stands in for the browser for the schemes a feed may name: whatever the
// shell hands over for them lands in shell_opened.txt beside the recorder.
// Wine's shell reads the classes root only, not the user's own classes.
class DllShellTest : public DllNetworkTest {
protected:
    void SetUp() override {
        DllNetworkTest::SetUp();
        char path[MAX_PATH];
        DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
        while (length > 0 && path[length - 1] != '\\') length--;
        directory_.assign(path, length);
        DeleteFileA(record().c_str());
        const std::string command = "\"" + directory_ + "velmora_shell_recorder.exe\" \"%1\"";
        // The shell looks the schemes up in the classes root; what the
        // prefix had there comes back after the test.
        for (const char *scheme : kSchemes) {
            const std::string key = std::string(scheme) + "\\shell\\open\\command";
            Saved saved = {key, false, {}};
            HKEY handle;
            if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
                char data[1024] = {};
                DWORD size = sizeof data - 1;
                saved.existed = RegQueryValueExA(handle, nullptr, nullptr, nullptr, reinterpret_cast<BYTE *>(data),
                                                 &size) == ERROR_SUCCESS;
                saved.command = data;
                RegCloseKey(handle);
            } else {
                // The first level that is missing, and all below it, is ours.
                for (size_t end = 0; end != std::string::npos; end = key.find('\\', end + 1)) {
                    saved.key = key.substr(0, end == 0 ? key.find('\\') : end);
                    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, saved.key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
                        break;
                    RegCloseKey(handle);
                    saved.key = key;
                }
            }
            saved_.push_back(saved);
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                     nullptr, &handle, nullptr));
            RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                           static_cast<DWORD>(command.size() + 1));
            RegCloseKey(handle);
        }
    }
    void TearDown() override {
        for (const Saved &saved : saved_) {
            HKEY handle;
            if (!saved.existed) {
                RegDeleteTreeA(HKEY_CLASSES_ROOT, saved.key.c_str());
            } else if (RegOpenKeyExA(HKEY_CLASSES_ROOT, saved.key.c_str(), 0, KEY_ALL_ACCESS, &handle) ==
                       ERROR_SUCCESS) {
                RegSetValueExA(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(saved.command.c_str()),
                               static_cast<DWORD>(saved.command.size() + 1));
                RegCloseKey(handle);
            }
        }
        DeleteFileA(record().c_str());
        DllNetworkTest::TearDown();
    }
    std::string record() const { return directory_ + "shell_opened.txt"; }
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        HANDLE file = CreateFileA(record().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return lines;
        char data[4096];
        DWORD got = 0;
        ReadFile(file, data, sizeof data, &got, nullptr);
        CloseHandle(file);
        std::string text(data, got);
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }
    bool wait_for_opened(size_t count) const {
        for (int i = 0; i < 200 && opened().size() < count; i++) Sleep(50);
        return opened().size() >= count;
    }

    // Steps in order until the current hint shows line1.
    bool select_line(const std::string &line1) {
        char first[VELMORA_TEXT_BYTES], second[VELMORA_TEXT_BYTES];
        for (int step = 0; step < 20; step++) {
            if (api_.gethint(first, second) == 1 && line1 == first) return true;
            api_.selecthint(-2, 0, 0);
        }
        return false;
    }

    static constexpr const char *kSchemes[] = {"http", "https", "javascript", "mailto", "velmora-made-up"};
    struct Saved {
        std::string key;  // where the command goes back, or the tree to delete
        bool existed;
        std::string command;
    };
    std::vector<Saved> saved_;
    std::string directory_;
};

TEST_F(DllShellTest, TheShellGetsTheAddressTheFeedAuthorMeant) {
    const struct {
        const char *url_line;
        const char *opened;  // null: the shell gets nothing
    } cases[] = {
        {"url:javascript:alert(1)", nullptr},
        {"url:mailto:someone@shop.example", nullptr},
        {"url:velmora-made-up:run", nullptr},
        {"url:C:\\windows\\notepad.exe", nullptr},
        {"url: http://shop.example/blank", "http://shop.example/blank"},
        {"url:shop.example:8080/port", "http://shop.example:8080/port"},
        {"url:HTTPS://shop.example/upper", "HTTPS://shop.example/upper"},
    };
    std::string feed = "options\nattempts:1\nurl:" + feed_.host() + "/feed.txt\ncgi:" + cgi_.host() +
                       "/report.cgi\nend options\n";
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        feed += "hint\nid:h" + std::to_string(i) + "\nline1:h" + std::to_string(i) + "\n" + cases[i].url_line +
                "\nend hint\n";
    feed_.play({{ok(feed)}});
    ASSERT_EQ(1, init(1));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_count());
    ASSERT_TRUE(cgi_.wait_until_ended(1));  // the primary report

    std::vector<std::string> expected;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        SCOPED_TRACE(cases[i].url_line);
        ASSERT_TRUE(select_line("h" + std::to_string(i)));
        EXPECT_EQ(1, api_.hintclick());
        // Opened or not, the click is reported.
        ASSERT_TRUE(cgi_.wait_until_ended(static_cast<int>(i + 2)));
        EXPECT_EQ("GET /report.cgi?id=h" + std::to_string(i) + "&app=DllNetwork&action=hint HTTP/1.0",
                  request_lines(cgi_).back());
        if (cases[i].opened) {
            expected.push_back(cases[i].opened);
            ASSERT_TRUE(wait_for_opened(expected.size()));
        }
    }
    Sleep(500);  // time for a stray start to show
    EXPECT_EQ(expected, opened());
}

// An empty address is none: no download, no report, no backup try; a feed
// block without cgi and backupurl stores them empty, not as "http://".
TEST_F(DllNetworkTest, EmptyAddressesStayEmpty) {
    ASSERT_EQ(1, api_.init(kApplication, 10, 0, "", " ", "", 1, 0, 0, nullptr, record_display, record_count));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    EXPECT_EQ(1, api_.hintclick());
    Sleep(1500);
    EXPECT_EQ(0, feed_.connections());
    EXPECT_EQ(0, cgi_.connections());
    EXPECT_TRUE(counts_so_far().empty());

    reload();
    feed_.play({{ok("options\nattempts:1\nurl:" + feed_.host() + "/feed.txt\nend options\n")}});
    ASSERT_EQ(1, init(1, backup_.host() + "/backup.txt"));
    ASSERT_EQ(1, add("d0"));
    ASSERT_EQ(1, api_.start());
    ASSERT_TRUE(wait_for_count());
    ASSERT_TRUE(cgi_.wait_until_ended(1));  // the primary report, by the settings before the feed
    bool present = false;
    EXPECT_EQ("", text_value(kApplicationKey, "opt_cgi", &present));
    EXPECT_TRUE(present);
    EXPECT_EQ("", text_value(kApplicationKey, "opt_backupurl", &present));
    EXPECT_TRUE(present);
    EXPECT_EQ(1, api_.hintclick());
    Sleep(500);
    EXPECT_EQ(1, cgi_.connections()) << "a click reported to an empty script address";
    EXPECT_EQ(0, backup_.connections());
}

}  // namespace
