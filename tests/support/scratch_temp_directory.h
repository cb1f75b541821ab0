// Temporary files go to a directory of the test's own for as long as the
// object lives, so that a "qel" file left behind shows.
#ifndef VELMORA_SCRATCH_TEMP_DIRECTORY_H
#define VELMORA_SCRATCH_TEMP_DIRECTORY_H

#include <cstdlib>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

class ScratchTempDirectory {
public:
    ScratchTempDirectory() {
        const char *earlier = getenv(kVariable);
        if (earlier) earlier_ = earlier;
        // A name of this process's own, and one that did not exist before:
        // test programs running side by side must never share the directory.
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        const std::string stem = "velmora-temp-" + std::to_string(process_id()) + "-";
        int n = 0;
        do {
            path_ = base / (stem + std::to_string(n++));
        } while (!std::filesystem::create_directory(path_));
        set(path_.string());
    }
    ~ScratchTempDirectory() {
        set(earlier_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    int files() const {
        int count = 0;
        for (const auto &entry : std::filesystem::directory_iterator(path_)) count += entry.is_regular_file();
        return count;
    }

private:
#if defined(_WIN32)
    static int process_id() { return _getpid(); }
    static constexpr const char *kVariable = "TMP";
    static void set(const std::string &value) { _putenv_s(kVariable, value.c_str()); }
#else
    static int process_id() { return static_cast<int>(getpid()); }
    static constexpr const char *kVariable = "TMPDIR";
    static void set(const std::string &value) {
        if (value.empty()) {
            unsetenv(kVariable);
        } else {
            setenv(kVariable, value.c_str(), 1);
        }
    }
#endif
    std::filesystem::path path_;
    std::string earlier_;
};

#endif  // VELMORA_SCRATCH_TEMP_DIRECTORY_H
