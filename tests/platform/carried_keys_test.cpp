// The POSIX layer finds the key list that the host program exports, as a
// host linked with -rdynamic carries it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

extern "C" __attribute__((visibility("default"))) const char velmora_public_keys[] =
    "velmora-p256:first\nvelmora-p256:second\n";

namespace {

TEST(CarriedKeys, TheProgramsExportedListIsFoundWhole) {
    char buffer[1024];
    const uint32_t length = default_platform().carried_keys(buffer, sizeof buffer);
    EXPECT_EQ(strlen(velmora_public_keys), length);
    EXPECT_STREQ(velmora_public_keys, buffer);
}

TEST(CarriedKeys, AListLongerThanTheRoomIsCutAndTerminated) {
    char buffer[8];
    EXPECT_EQ(7u, default_platform().carried_keys(buffer, sizeof buffer));
    EXPECT_EQ(std::string("velmora"), buffer);
}

}  // namespace
