// Screenshots: what write_png writes reads back as the same colours.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/png_writer.h"

namespace host {
namespace {

TEST(WritePng, WritesRgbAndDropsTheUnusedTopByte) {
    // Six pixels make 3 columns by 2 rows. The top bytes differ (0xFF, 0x00, 0xAB), so one that
    // leaked into a colour would show.
    const std::uint32_t pixels[] = {0xFF982C2C, 0x00141828, 0xFFFFFFFF,   // top byte ignored: XRGB
                                    0xFF000000, 0xAB4A7CE0, 0xFF010203};
    const auto path = std::filesystem::temp_directory_path() / "larkspin-png-writer-test.png";
    std::string error;
    ASSERT_TRUE(write_png(path.string(), pixels, 3, 2, error)) << error;

    png_image image{};
    // libpng's simplified API needs a zeroed png_image with its version set before the read
    // begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.string().c_str()), 0) << image.message;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    // The format must be chosen before PNG_IMAGE_SIZE, which depends on it: 3 x 2 pixels of 3
    // bytes are 18 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    std::filesystem::remove(path);

    for (int i = 0; i < 6; ++i) {
        // Reassembles red, green and blue into the layout of the source pixel, so 0xAB4A7CE0 must
        // come back as 0x4A7CE0.
        const std::uint32_t read = (rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
        EXPECT_EQ(read, pixels[i] & 0x00FFFFFF) << "pixel " << i;
    }
}

// The directory does not exist, so the file cannot be created; the message has to name the path.
TEST(WritePng, SaysWhyItCannotWrite) {
    const std::uint32_t pixel = 0xFF000000;
    std::string error;
    EXPECT_FALSE(write_png("/nonexistent-dir/frame.png", &pixel, 1, 1, error));
    EXPECT_NE(error.find("/nonexistent-dir/frame.png"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
