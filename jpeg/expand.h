// Row kernels of the JPEG output stage: smooth doubling of chroma across and down, and
// Y, Cb, Cr rows to blue, green, red pixels. Each gives the bytes of the plain forms in
// expand.cpp; faster forms are chosen where the machine has them.
#pragma once
#include <cstdint>

// n samples (n >= 1) doubled across into 2n: each output is (3 * nearer + farther +
// round) >> 2, round 2 on the left output of a pair and 1 on the right one; the first
// and last outputs take their sample as it is.
void JpegDoubleRow(const uint8_t* in, int32_t n, uint8_t* out);

// One output row of doubling down: (3 * near + far + round) >> 2 for n samples, or near
// as it is where far is null (the picture's first or last sample row). round is 1 for
// the upper output of a pair (far: the row above) and 2 for the lower (far: below).
void JpegBlendRows(const uint8_t* near, const uint8_t* far, int round, int32_t n, uint8_t* out);

// n pixels from Y, Cb, Cr rows to blue, green, red (clr_YCbCrRowToBGR's bytes).
void JpegYccToBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n, uint8_t* bgr);

// Doubling down and conversion in one step: the chroma of the output row is
// JpegBlendRows(cbNear, cbFar, round) and the same of cr, as above.
void JpegBlendYccToBgr(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                       const uint8_t* crFar, int round, int32_t n, uint8_t* bgr);

// The instruction sets of the faster forms (JpegDoubleRow, JpegYccToBgr,
// JpegBlendYccToBgr): the best the machine has is used; the tests hold each form to the
// plain one in turn.
// JpegUseKernelSet gives false, and changes nothing, where the set is not there.
enum class JpegKernelSet { kPlain, kSse2, kAvx2 };
JpegKernelSet JpegBestKernelSet();
bool JpegUseKernelSet(JpegKernelSet set);

// The plain forms, which the faster ones are held to.
void JpegDoubleRowPlain(const uint8_t* in, int32_t n, uint8_t* out);
void JpegBlendRowsPlain(const uint8_t* near, const uint8_t* far, int round, int32_t n, uint8_t* out);
void JpegBlendYccToBgrPlain(const uint8_t* y, const uint8_t* cbNear, const uint8_t* cbFar, const uint8_t* crNear,
                            const uint8_t* crFar, int round, int32_t n, uint8_t* bgr);
