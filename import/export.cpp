/*
 * Saves a picture through a one-row table of writers. SaveAs creates an output file for the target
 * name, runs the table's writer on it, then commits it, or discards it when the writer fails.
 * WriteBMP sends a header, a colour table for one-byte pixels, and the rows from the bottom up.
 */
#include "import/export.h"

#include <cstdlib>
#include <cstring>

#include "error/import_error.h"

const ExportRow ExportFormatTable[1] = {{"bmp", WriteBMP, "Microsoft Windows BitMap"}};

bool ExportTableLookup(int index, const char** extension, const char** description) {
    if (index != 0) return false;
    *extension = ExportFormatTable[0].extension;
    *description = ExportFormatTable[0].description;
    return true;
}

// Stores the low 16 bits of v low byte first, whatever the host's order: 0x1234 becomes 34 12.
static void Put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
static void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

bool WriteBMP(platform::OutFile* file, Image* image, ProgressWindow*) {
    // One byte a pixel with a palette, and also when the palette block could not be had:
    // the rows of a picture of 8 bits or fewer hold indexes whatever became of it.
    const bool pal = image->palette != nullptr || image->bitsPerPixel <= 8;
    const uint32_t bytesPerRow = (uint32_t)image->width * (pal ? 1 : 3);
    // File rows are padded to a multiple of 4: 5 pixels of 3 bytes give 15, and (15 + 3) & ~3 is
    // 16.
    const uint32_t rowLength = (bytesPerRow + 3) & ~3u;
    // 54 header bytes, plus 256 colour entries of 4 bytes when there is a colour table: 54 + 1024
    // = 1078.
    const uint32_t offset = pal ? 1078 : 54;
    uint8_t head[1078] = {0};
    head[0] = 'B';
    head[1] = 'M';
    Put32(head + 2, offset + (uint32_t)image->height * rowLength);
    Put32(head + 10, offset);
    Put32(head + 14, 40);
    Put32(head + 18, (uint32_t)image->width);
    Put32(head + 22, (uint32_t)image->height);
    Put16(head + 26, 1);
    Put16(head + 28, pal ? 8 : 24);
    // The palette is red, green, blue and the file wants blue, green, red and a fourth byte, which
    // stays 0 from the initialiser. Without a palette block, index i becomes grey i.
    if (image->palette)
        for (int i = 0; i < 256; ++i) {
            head[54 + 4 * i] = image->palette[3 * i + 2];
            head[54 + 4 * i + 1] = image->palette[3 * i + 1];
            head[54 + 4 * i + 2] = image->palette[3 * i];
        }
    else if (pal)
        for (int i = 0; i < 256; ++i) head[54 + 4 * i] = head[54 + 4 * i + 1] = head[54 + 4 * i + 2] = (uint8_t)i;
    if (!platform::WriteBytes(file, head, offset)) return false;

    // Rows go out in batches through one buffer, bottom row first; a quarter of a megabyte
    // is as quick as more and keeps a saving's memory close to the picture's own.
    const uint32_t batchRows = rowLength ? (uint32_t)(1 << 18) / rowLength + 1 : 1;
    // Cleared memory keeps the padding after each row's bytesPerRow at zero, as the copies below
    // never touch it. With a rowLength of 3000 a batch is 262144 / 3000 + 1 = 88 rows.
    uint8_t* buf = static_cast<uint8_t*>(std::calloc((size_t)batchRows, rowLength ? rowLength : 1));
    if (!buf) return false;
    bool ok = true;
    // The inner loop moves r, so this one has no step of its own. The last batch may be short,
    // which is why n rows are written and not batchRows.
    for (int32_t r = image->height - 1; r >= 0 && ok;) {
        uint32_t n = 0;
        for (; n < batchRows && r >= 0; ++n, --r)
            std::memcpy(buf + (size_t)n * rowLength, image->pixels + (size_t)r * image->rowStride, bytesPerRow);
        ok = platform::WriteBytes(file, buf, (size_t)n * rowLength);
    }
    std::free(buf);
    return ok;
}

bool SaveAs(int format, const char* fileName, Image* image) {
    if (format != 0) return SetImportError("SaveAs()", "Invalid file format index");
    platform::OutFile file;
    if (!platform::CreateFileBeside(fileName, &file)) return SetImportError("SaveAs()", "Couldn't create file");
    ProgressWindow* progress = OpenProgressWindow(platform::FileNamePart(fileName), "Writing");
    bool ok = ExportFormatTable[format].writer(&file, image, progress);
    // Without a factory this is null, which delete accepts.
    delete progress;
    if (!ok) {
        platform::DiscardFile(&file);
        return SetImportError("SaveAs()", "Couldn't write file");
    }
    switch (platform::CommitFile(&file)) {
    case platform::CommitResult::Ok: return true;
    case platform::CommitResult::WriteFailed: return SetImportError("SaveAs()", "Couldn't write file");
    case platform::CommitResult::ReplaceFailed: break;
    }
    return SetImportError("SaveAs()", "Couldn't create file");
}
