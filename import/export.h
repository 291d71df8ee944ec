// Saving: the export table, SaveAs and the BMP writer.
#pragma once
#include "image/image.h"
#include "image/progress.h"
#include "platform/platform.h"

using WriterRoutine = bool (*)(platform::OutFile* file, Image* image, ProgressWindow* progress);

struct ExportRow {
    const char* extension;
    WriterRoutine writer;
    const char* description;
};
extern const ExportRow ExportFormatTable[1];

// Index 0: gives the row's extension and description, true. Any other: false.
bool ExportTableLookup(int index, const char** extension, const char** description);

// Writes `image` to `fileName` in export format `format`; on failure the ImportError
// pair is set and an existing file of that name is left as it was.
bool SaveAs(int format, const char* fileName, Image* image);

// An uncompressed bitmap: 8 bits with a 256-entry colour table, or 24 bits.
bool WriteBMP(platform::OutFile* file, Image* image, ProgressWindow* progress);
