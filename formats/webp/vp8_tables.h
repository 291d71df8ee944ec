// The VP8 decoder's fixed tables (formats/webp/vp8_tables.cpp).
#pragma once
#include <cstdint>

extern const uint8_t kVp8BModeProb[10][10][9];
extern const uint8_t kVp8CoeffUpdateProb[4][8][3][11];
extern const uint8_t kVp8DefaultCoeffProb[4][8][3][11];
extern const uint16_t kVp8DcQuant[128];
extern const uint16_t kVp8AcQuant[128];
