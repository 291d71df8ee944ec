// Stand-in for the VP8 key-frame decoder until it lands: every lossy frame is refused.
#include "formats/webp/vp8.h"

#include "error/import_error.h"

bool Vp8ReadHeader(const uint8_t*, uint32_t, Vp8Info*) {
    return SetImportError("bti_WEBP", "Unsupported WebP feature");
}

bool Vp8Decode(const uint8_t*, uint32_t, uint8_t*, int32_t, ProgressWindow*) {
    return SetImportError("bti_WEBP", "Unsupported WebP feature");
}
