// build_pictures on art whose grass has a row one character short (see
// malformed_art.cpp, linked in place of the real art).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "gfx/picture_sheet.h"

namespace larkspin {
namespace {

TEST(BuildPictures, StopsAtTheFirstMalformedPicture) {
    static PictureSheet sheet;
    std::memset(&sheet, 0xAB, sizeof sheet);
    testing::internal::CaptureStderr();
    const bool ok = build_pictures(sheet);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "larkspin: picture grass, row 3 isn't 16 wide\n");
    EXPECT_FALSE(ok);
    // The rows before the fault stay decoded; nothing after it is touched.
    EXPECT_EQ(sheet.pictures[0][2 * 16 + 15], 0xFF62B04Au);
    EXPECT_EQ(sheet.pictures[0][3 * 16], 0xABABABABu);
    for (const std::uint32_t word : sheet.pictures[1]) ASSERT_EQ(word, 0xABABABABu) << "path was decoded";
    for (const std::uint32_t word : sheet.pictures[5]) ASSERT_EQ(word, 0xABABABABu) << "water frames were made";
    EXPECT_EQ(sheet.gem_picture[0], 0xABABABABu);
    EXPECT_EQ(sheet.body_colours[0], 0xABABABABu);
}

}  // namespace
}  // namespace larkspin
