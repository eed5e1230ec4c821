#include "gfx/label.h"

namespace larkspin {
namespace {

// Appends bytes while there is room for them and the terminator.
struct Writer {
    char* out;
    std::size_t size;
    std::size_t length;

    void put(char c) {
        if (length + 1 < size) out[length++] = c;
    }
    void put(const char* text) {
        for (; *text != '\0'; ++text) put(*text);
    }
};

}  // namespace

void write_label(char* out, std::size_t size, const char* prefix, std::int64_t number, int width,
                 const char* suffix) {
    // Digits from the lowest up; the magnitude is taken unsigned so that the
    // most negative number has one too.
    char digits[20];
    int count = 0;
    std::uint64_t magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    Writer writer = {out, size, 0};
    writer.put(prefix);
    if (number < 0) writer.put('-');
    for (int zeros = width - count - (number < 0 ? 1 : 0); zeros > 0; --zeros) writer.put('0');
    while (count > 0) writer.put(digits[--count]);
    writer.put(suffix);
    out[writer.length] = '\0';
}

}  // namespace larkspin
