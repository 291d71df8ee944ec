// Without a screen there is nothing to paint; a plain picture still reports success.
#include "image/image.h"

bool Image::Draw(DeviceContext, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }
