// web/canvas_picture.h: the bytes a canvas reads from the converted picture,
// pixel by pixel, for pictures of every length around the four-pixel steps
// (the step's tail goes pixel by pixel).
#include "web/canvas_picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// XRGB8888 words that tell every byte apart: X, R, G and B all differ, pixel to pixel.
std::vector<std::uint32_t> test_picture(std::size_t pixels) {
    std::vector<std::uint32_t> words(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto n = static_cast<std::uint32_t>(i);
        words[i] = ((0x10u + n) << 24) | ((0x40u + n) << 16) | ((0x80u + n) << 8) | (0xc0u + n);
    }
    return words;
}

// Pixel i's bytes in memory, as ImageData reads them: R, G, B, A.
void expect_canvas_bytes(const std::vector<std::uint32_t>& xrgb, const std::uint32_t* rgba, std::size_t pixels) {
    std::vector<std::uint8_t> bytes(pixels * 4);
    std::memcpy(bytes.data(), rgba, bytes.size());
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t word = xrgb[i];
        const std::uint8_t expected[4] = {static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 8),
                                          static_cast<std::uint8_t>(word), 0xff};
        for (int b = 0; b < 4; ++b) {
            ASSERT_EQ(bytes[i * 4 + b], expected[b]) << "pixel " << i << " byte " << b << " of " << pixels;
        }
    }
}

TEST(CanvasPicture, EveryByteWhereTheCanvasReadsItForPicturesAroundTheSteps) {
    for (const std::size_t pixels : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 480u * 320u}) {
        const std::vector<std::uint32_t> xrgb = test_picture(pixels);
        // Words past the picture stay as they were.
        std::vector<std::uint32_t> rgba(pixels + 3, 0x5a5a5a5au);
        web::canvas_picture(xrgb.data(), rgba.data(), pixels);
        expect_canvas_bytes(xrgb, rgba.data(), pixels);
        for (std::size_t i = pixels; i < rgba.size(); ++i) EXPECT_EQ(rgba[i], 0x5a5a5a5au) << "past the end, " << pixels;
    }
}

TEST(CanvasPicture, ConvertsInPlace) {
    for (const std::size_t pixels : {1u, 6u, 480u * 320u}) {
        const std::vector<std::uint32_t> xrgb = test_picture(pixels);
        std::vector<std::uint32_t> same = xrgb;
        web::canvas_picture(same.data(), same.data(), pixels);
        expect_canvas_bytes(xrgb, same.data(), pixels);
    }
}

}  // namespace
