/*
 * Creates a file through the platform table and deletes it at most once.
 */
#include "net/temp_file.h"

#include "platform/platform.h"

namespace {
constexpr char kTempPrefix[] = "qel";
}

TempFile::TempFile() {
    char directory[kDirectoryBytes];
    name_[0] = 0;
    if (platform().temp_directory(directory, sizeof directory) == 0) return;
    created_ = platform().temp_file_create(directory, kTempPrefix, name_, sizeof name_);
}

void TempFile::remove() {
    if (created_) platform().file_delete(name_);
    // Cleared even when the delete fails, so the destructor does not retry.
    created_ = false;
}

TempFile::~TempFile() { remove(); }
