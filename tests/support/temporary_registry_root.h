// A registry of the test's own for as long as the object lives.
//
// Natively: a fresh directory from mkdtemp, with the registry root named
// "registry" inside it (not made yet: the registry makes it when a key is
// created), set as VELMORA_REGISTRY_ROOT. At the end the variable gets its
// earlier value back and the directory goes with everything in it.
//
// Under Windows the real registry is used (Wine's, in the tests' own
// prefix): the given key is removed with all its subkeys at the start and at
// the end, so that a test starts without it and leaves nothing behind.
#ifndef VELMORA_TEMPORARY_REGISTRY_ROOT_H
#define VELMORA_TEMPORARY_REGISTRY_ROOT_H

#include <cstdlib>
#include <string>

#include "platform/platform.h"

#if !defined(_WIN32)
#include <filesystem>
#include <system_error>
#endif

class TemporaryRegistryRoot {
public:
    explicit TemporaryRegistryRoot(const char *windows_key = "Software\\Carrowind")
        : windows_key_(windows_key) {
#if defined(_WIN32)
        remove_key_tree(windows_key_, 0);
#else
        const char *earlier = getenv("VELMORA_REGISTRY_ROOT");
        had_earlier_ = earlier != nullptr;
        if (earlier) earlier_ = earlier;
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "velmora-registry-XXXXXX").string();
        if (!error && mkdtemp(pattern.data())) {
            parent_ = pattern;
            directory_ = parent_ + "/registry";
            setenv("VELMORA_REGISTRY_ROOT", directory_.c_str(), 1);
        }
#endif
    }
    ~TemporaryRegistryRoot() {
#if defined(_WIN32)
        remove_key_tree(windows_key_, 0);
#else
        if (had_earlier_)
            setenv("VELMORA_REGISTRY_ROOT", earlier_.c_str(), 1);
        else
            unsetenv("VELMORA_REGISTRY_ROOT");
        std::error_code ignored;
        if (!parent_.empty()) std::filesystem::remove_all(parent_, ignored);
#endif
    }
    TemporaryRegistryRoot(const TemporaryRegistryRoot &) = delete;
    TemporaryRegistryRoot &operator=(const TemporaryRegistryRoot &) = delete;

    // False when no root could be made.
    bool ok() const {
#if defined(_WIN32)
        return true;
#else
        return !directory_.empty();
#endif
    }
    // Natively the root directory and the directory around it, which holds
    // nothing else; empty under Windows.
    const std::string &directory() const { return directory_; }
    const std::string &parent() const { return parent_; }

    // Deletes a key with all its subkeys through the system's own table.
    static void remove_key_tree(const std::string &path, int depth) {
        const Platform &registry = default_platform();
        RegistryKey *key = nullptr;
        if (depth > 64 || registry.registry_open_key(path.c_str(), &key) != kRegistryOk) return;
        char name[1001];
        // Always the first subkey: each pass deletes it, or gives up.
        for (int guard = 0; guard < 100000; guard++) {
            if (registry.registry_enum_key(key, 0, name, sizeof name) != kRegistryOk) break;
            const std::string child = path + "\\" + name;
            remove_key_tree(child, depth + 1);
            RegistryKey *left = nullptr;
            if (registry.registry_open_key(child.c_str(), &left) == kRegistryOk) {
                registry.registry_close_key(left);
                break;
            }
        }
        registry.registry_close_key(key);
        registry.registry_delete_key(path.c_str());
    }

private:
    std::string windows_key_;
    std::string directory_;
    std::string parent_;
    std::string earlier_;
    bool had_earlier_ = false;
};

#endif  // VELMORA_TEMPORARY_REGISTRY_ROOT_H
