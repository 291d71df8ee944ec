// Grid arithmetic of the index window that needs no window.
#pragma once
#include <cstdint>

// The size of a thumbnail: the picture fitted into the box with its proportions kept,
// small pictures scaled up as well. A picture without pixels gets 0 x 0.
void FitThumbnail(int32_t boxWidth, int32_t boxHeight, int32_t width, int32_t height, int32_t* thumbWidth,
                  int32_t* thumbHeight);
