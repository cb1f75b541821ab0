// A "qel" file in the user's temporary directory for one operation, deleted
// again on every path.
#ifndef VELMORA_TEMP_FILE_H
#define VELMORA_TEMP_FILE_H

#include <cstdint>

class TempFile {
public:
    // Makes the file; created() tells whether that worked.
    TempFile();
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    bool created() const { return created_; }
    // Deletes the file now rather than at the end of the scope.
    void remove();
    const char *name() const { return name_; }

private:
    static constexpr uint32_t kDirectoryBytes = 400;  // what the system's call is given
    static constexpr uint32_t kNameBytes = 260;       // the system's longest path
    char name_[kNameBytes];
    bool created_ = false;
};

#endif  // VELMORA_TEMP_FILE_H
