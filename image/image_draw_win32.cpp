// A plain picture has no device form and shows as white.
#include <windows.h>

#include "image/image.h"

bool Image::Draw(DeviceContext dc, int32_t, int32_t, int32_t dstX, int32_t dstY, int32_t w, int32_t h) {
    RECT r = {dstX, dstY, dstX + w, dstY + h};
    FillRect(static_cast<HDC>(dc), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return true;
}
