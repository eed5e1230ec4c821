#include "web/canvas_picture.h"

#include <cstring>

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace web {
namespace {

// One pixel: red and blue trade places, the top byte becomes opaque alpha.
constexpr std::uint32_t rgba_word(std::uint32_t word) {
    return 0xff000000u | (word & 0x0000ff00u) | ((word & 0xffu) << 16) | ((word >> 16) & 0xffu);
}

}  // namespace

void canvas_picture(const std::uint32_t* xrgb, std::uint32_t* rgba, std::size_t pixels) {
    std::size_t i = 0;
#ifdef __wasm_simd128__
    // Four pixels a step: one byte shuffle (bytes 2, 1, 0 of each word to 0,
    // 1, 2) and the alpha or'ed in. A loop of the plain words comes out as
    // five vector operations a step.
    const v128_t alpha = wasm_i32x4_splat(static_cast<std::int32_t>(0xff000000u));
    for (; i + 4 <= pixels; i += 4) {
        const v128_t words = wasm_v128_load(xrgb + i);
        const v128_t swapped = wasm_i8x16_shuffle(words, words, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        wasm_v128_store(rgba + i, wasm_v128_or(swapped, alpha));
    }
#endif
    // Elsewhere the compiler vectorises this loop for its own target.
    for (; i < pixels; ++i) rgba[i] = rgba_word(xrgb[i]);
}

}  // namespace web
