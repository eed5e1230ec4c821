#include "gfx/picture_sheet.h"

namespace larkspin {

bool build_pictures(PictureSheet& sheet) {
    (void)sheet;
    return true;
}

}  // namespace larkspin
