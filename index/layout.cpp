#include "index/layout.h"

void FitThumbnail(int32_t boxW, int32_t boxH, int32_t width, int32_t height, int32_t* tw, int32_t* th) {
    *tw = *th = 0;
    if (width <= 0 || height <= 0 || boxW <= 0 || boxH <= 0) return;
    // The products in 64 bits: a very wide picture would pass 32.
    if ((double)boxW / boxH >= (double)width / height) {
        *tw = (int32_t)((int64_t)boxH * width / height);
        *th = boxH;
    } else {
        *tw = boxW;
        *th = (int32_t)((int64_t)boxW * height / width);
    }
}
