// Header routines of the readers, reached through FormatTable.
#pragma once

// Declares one header routine per format, all with the same signature, and needs only a forward
// declaration of ImageHeaderInfo because each takes it by pointer; bti_GIF and bti_IFF return
// false on failure.
struct ImageHeaderInfo;

bool bti_BMP(ImageHeaderInfo* ihi);
bool bti_BTS(ImageHeaderInfo* ihi);
bool bti_GIF(ImageHeaderInfo* ihi);
bool bti_IFF(ImageHeaderInfo* ihi);
bool bti_JPEG(ImageHeaderInfo* ihi);
bool bti_MAC(ImageHeaderInfo* ihi);
bool bti_NEO(ImageHeaderInfo* ihi);
bool bti_PCX(ImageHeaderInfo* ihi);
bool bti_PIC(ImageHeaderInfo* ihi);
bool bti_PNG(ImageHeaderInfo* ihi);
bool bti_PxM(ImageHeaderInfo* ihi);
bool bti_RAS(ImageHeaderInfo* ihi);
bool bti_TGA(ImageHeaderInfo* ihi);
bool bti_TIF(ImageHeaderInfo* ihi);
bool bti_WEBP(ImageHeaderInfo* ihi);
