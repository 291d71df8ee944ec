#include "dialogs/print_layout.h"

#include "error/import_error.h"

namespace {

// floor(a * b / c) for a >= 0 and 0 < b, c < 2^31, where a * b itself may not fit in 64
// bits but the quotient does.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) { return (a / c) * b + (a % c) * b / c; }

}  // namespace

bool LayoutPrintPage(const PrintPage& page, int32_t textW, int32_t textH, int32_t pictureW, int32_t pictureH,
                     PrintLayout* out) {
    const int64_t above = (int64_t)page.height - textH;
    if (page.aspectX <= 0 || page.aspectY <= 0 || page.width <= 0 || above <= 0 || pictureW <= 0 || pictureH <= 0)
        return SetImportError("bte_Printer()", "Page too small");
    // Aspect-corrected units, in which a square picture is square on paper.
    const int64_t w = (int64_t)page.width * page.aspectX;
    const int64_t h = above * page.aspectY;
    int64_t fitW, fitH;
    if ((double)w / (double)h >= (double)pictureW / (double)pictureH) {
        fitH = h;
        fitW = MulDiv64(h, pictureW, pictureH);
    } else {
        fitW = w;
        fitH = MulDiv64(w, pictureH, pictureW);
    }
    out->x = (int32_t)((w - fitW) / (2 * (int64_t)page.aspectX));
    out->y = (int32_t)((h - fitH) / (2 * (int64_t)page.aspectY));
    out->width = (int32_t)(fitW / page.aspectX);
    out->height = (int32_t)(fitH / page.aspectY);
    out->textX = (int32_t)(((int64_t)page.width - textW) / 2);
    out->textY = page.height - textH;
    return true;
}
