/*
 * Implements the two forms in which a picture reaches a GDI device context. DIBSImage exposes the
 * memory of a bitmap section as its pixels, so what is written there is what gets drawn; DDBImage
 * converts a finished picture once, in its constructor, into a bitmap compatible with the screen.
 * Both describe their rows to GDI through the same helper and draw through the same blit. For
 * palette pictures, Realize selects a logical palette into the target context, which has to happen
 * before drawing for the colours to match on a palette screen.
 */
#include "display/display_images_win32.h"

#include <cstring>

#include "display/display.h"
#include "platform/platform.h"
#include "settings/settings.h"

namespace {

// A BITMAPINFO with room for a 256-entry colour table.
struct DibInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

// Reads 256 red, green, blue triples, so `palette` must hold 768 bytes. The fields are set by name
// because RGBQUAD stores blue first.
void FillColourTable(RGBQUAD* table, const uint8_t* palette) {
    for (int i = 0; i < 256; ++i) {
        table[i].rgbRed = palette[3 * i];
        table[i].rgbGreen = palette[3 * i + 1];
        table[i].rgbBlue = palette[3 * i + 2];
        table[i].rgbReserved = 0;
    }
}

// A top-down description of `pixelsWide` x `rows`, 8 bits through the palette or 24 bits.
void Describe(DibInfo* info, int32_t pixelsWide, int32_t rows, const uint8_t* palette) {
    std::memset(info, 0, sizeof *info);
    info->header.biSize = sizeof info->header;
    info->header.biWidth = pixelsWide;
    // A negative height tells GDI that the first row in memory is the top one.
    info->header.biHeight = -rows;
    info->header.biPlanes = 1;
    info->header.biBitCount = palette ? 8 : 24;
    info->header.biCompression = BI_RGB;
    if (palette) {
        info->header.biClrUsed = 256;
        FillColourTable(info->colours, palette);
    }
}

// Copies a rectangle of `bitmap` to `dc` through a memory context held for this copy only.
bool Blit(HBITMAP bitmap, HDC dc, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t w, int32_t h) {
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BOOL ok = BitBlt(dc, dstX, dstY, w, h, memory, srcX, srcY, SRCCOPY);
    // The old object goes back before the context is deleted, which leaves the bitmap free to be
    // selected again or deleted. A failed blit ends the process after the message, so a return
    // from here means success.
    SelectObject(memory, previous);
    DeleteDC(memory);
    if (!ok) {
        platform::ShowMessage("Attention!", "BitBlt() failed");
        ExitProcess(0);
    }
    return true;
}

void SelectAndRealize(HPALETTE palette, HDC dc) {
    SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
}

}  // namespace

HPALETTE NewLogicalPalette(const uint8_t* palette, int32_t bits) {
    // 4 bits give 16 entries and 1 bit gives 2; 8 or more, and zero or less, give 256.
    const int n = bits >= 8 || bits <= 0 ? 256 : 1 << bits;
    struct {
        WORD version, count;
        PALETTEENTRY entries[256];
    } log;
    log.version = 0x300;
    log.count = (WORD)n;
    for (int i = 0; i < n; ++i) {
        log.entries[i].peRed = palette[3 * i];
        log.entries[i].peGreen = palette[3 * i + 1];
        log.entries[i].peBlue = palette[3 * i + 2];
        log.entries[i].peFlags = 0;
    }
    // The local struct has the layout of LOGPALETTE, which itself declares room for a single
    // entry.
    return CreatePalette(reinterpret_cast<LOGPALETTE*>(&log));
}

// Section rows start on 4-byte boundaries, so the stride is rounded up: 303 bytes for 101 pixels
// at 24 bits become 304. The sum is done in 64 bits so that it cannot overflow before the
// rounding.
DIBSImage::DIBSImage(int32_t w, int32_t h, int32_t stride, int32_t rows, const uint8_t* pal, int32_t bpp)
    : Image(NoPixels{}, w, h, (int32_t)(((int64_t)stride + 3) & ~3), pal, bpp), section(nullptr),
      logicalPalette(nullptr) {
    DibInfo info;
    // GDI works out the row length from the width, so the width is derived from the stride: 304 /
    // 3 gives 101 pixels, whose 303 bytes GDI rounds back to 304. The section has one row more
    // than `rows`, which rowCount leaves out.
    Describe(&info, rowStride / (palette ? 1 : 3), rows + 1, palette);
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    section = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!section || !bits) platform::FatalStop("EXIT: CreateDIBSection() failed");
    pixels = static_cast<uint8_t*>(bits);
    rowCount = rows;
}

DIBSImage::~DIBSImage() {
    if (section) DeleteObject(section);
    if (logicalPalette) DeleteObject(logicalPalette);
    pixels = nullptr;  // the section owned them
}

// The section keeps its own colour table, copied at creation, so a changed palette has to be
// written into it, and that needs the section selected into a context. Dropping the logical
// palette makes the next Realize build one from the new colours.
void DIBSImage::PaletteChanged() {
    if (!palette || !section) return;
    RGBQUAD table[256];
    FillColourTable(table, palette);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(memory, section);
    SetDIBColorTable(memory, 0, 256, table);
    SelectObject(memory, previous);
    DeleteDC(memory);
    if (logicalPalette) DeleteObject(logicalPalette);
    logicalPalette = nullptr;
}

bool DIBSImage::Draw(DeviceContext dc, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t w, int32_t h) {
    return Blit(section, static_cast<HDC>(dc), srcX, srcY, dstX, dstY, w, h);
}

void DIBSImage::Realize(DeviceContext dc) {
    if (!palette) return;
    if (!logicalPalette) {
        logicalPalette = NewLogicalPalette(palette, bitsPerPixel);
        // After a failure the member stays null, so the next call tries again.
        if (!logicalPalette) {
            platform::ShowMessage("Attention!", "CreatePalette() failed");
            return;
        }
    }
    SelectAndRealize(logicalPalette, static_cast<HDC>(dc));
}

DDBImage::DDBImage(const Image* src)
    : Image(NoPixels{}, src->width, src->height, (int32_t)(((int64_t)src->width * (src->palette ? 1 : 3) + 3) & ~3),
            src->palette, src->bitsPerPixel),
      bitmap(nullptr), logicalPalette(nullptr) {
    std::memcpy(comment, src->comment, sizeof comment);
    SetPath(src->path);
    if (palette) {
        logicalPalette = NewLogicalPalette(palette, bitsPerPixel);
        if (!logicalPalette) platform::ShowMessage("Attention!", "CreatePalette() failed");
    }
    HDC screen = GetDC(nullptr);
    Realize(screen);
    // Device-independent rows are 4-byte aligned: rows at another stride are copied into
    // aligned ones first.
    const int32_t bytes = src->palette ? 1 : 3;
    // The same rounding as for sections: a 24-bit row of 15 bytes takes 16, and 16 / 3 describes
    // it as 5 pixels wide.
    const int32_t aligned = (int32_t)(((int64_t)src->rowStride + 3) & ~3);
    const uint8_t* rows = src->pixels;
    uint8_t* copy = nullptr;
    if (aligned != src->rowStride && src->height > 0) {
        copy = static_cast<uint8_t*>(std::calloc((size_t)aligned, (size_t)src->height));
        if (copy)
            for (int32_t y = 0; y < src->height; ++y)
                std::memcpy(copy + (size_t)y * aligned, src->pixels + (size_t)y * src->rowStride, (size_t)src->rowStride);
        // If the allocation failed this is null, and the constructor ends without a bitmap and
        // with the message below.
        rows = copy;
    }
    if (rows && width > 0 && height > 0) bitmap = CreateCompatibleBitmap(screen, width, height);
    if (bitmap) {
        DibInfo info;
        Describe(&info, aligned / bytes, src->height, src->palette);
        HDC memory = CreateCompatibleDC(screen);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        // The picture's palette must be in the memory context before the transfer, because on a
        // palette device GDI matches the colours against the palette selected there.
        if (logicalPalette) SelectAndRealize(logicalPalette, memory);
        const bool copied = SetDIBitsToDevice(memory, 0, 0, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, rows,
                                              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != 0;
        // The bitmap has to leave the context before it can be deleted, so this precedes the
        // failure branch.
        SelectObject(memory, previous);
        DeleteDC(memory);
        if (!copied) {
            DeleteObject(bitmap);
            bitmap = nullptr;
        }
    }
    std::free(copy);
    if (!bitmap) platform::ShowMessage("Attention!", "CreateDIBitmap() failed");
    ReleaseDC(nullptr, screen);
}

DDBImage::~DDBImage() {
    if (bitmap) DeleteObject(bitmap);
    if (logicalPalette) DeleteObject(logicalPalette);
}

// The colours were converted when the bitmap was made, so a later palette change does not reach
// this image.
void DDBImage::PaletteChanged() {}

bool DDBImage::Draw(DeviceContext dc, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY, int32_t w, int32_t h) {
    // Without a bitmap nothing is drawn, yet the result is true; the constructor has already
    // reported the failure.
    if (!bitmap) return true;
    return Blit(bitmap, static_cast<HDC>(dc), srcX, srcY, dstX, dstY, w, h);
}

// Unlike the section image, this one does not retry a palette that could not be created.
void DDBImage::Realize(DeviceContext dc) {
    if (logicalPalette) SelectAndRealize(logicalPalette, static_cast<HDC>(dc));
}
