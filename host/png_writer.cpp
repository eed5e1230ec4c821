/*
 * Repacks each pixel word into three bytes, red first, and passes the packed buffer to libpng's
 * simplified write call, which creates, encodes and closes the file in one go.
 */
#include "host/png_writer.h"

#include <png.h>

#include <vector>

namespace host {

bool write_png(const std::string& path, const std::uint32_t* pixels, unsigned width, unsigned height,
               std::string& error) {
    // The cast widens the product to size_t before it is multiplied out in unsigned.
    std::vector<png_byte> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
        rgb[i * 3 + 0] = static_cast<png_byte>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<png_byte>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<png_byte>(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that rows are packed.
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
        error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace host
