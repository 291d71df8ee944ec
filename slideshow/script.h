// The slideshow interpreter over a small host: the viewer window in Brantor.exe, a
// recorder in the tests.
#pragma once
#include <cstdint>

#include "formats/bts_script.h"

class SlideshowHost {
public:
    virtual ~SlideshowHost() = default;
    virtual bool WindowExists() = 0;
    virtual void DispatchMessages() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual void Display(const char* file) = 0;                       // into this viewer
    virtual void OpenWithShell(const char* verb, const char* file) = 0;  // failures ignored
    virtual void StartProgram(const char* commandLine) = 0;           // failures ignored
};

// Blocks nest at most this deep; a deeper one is passed over.
constexpr int kScriptMaxDepth = 256;

// Runs statements from the reader's position to the block's closing "}" or the end of
// the script (true), or until the window is gone (false). Relative names of pictures and
// documents are taken from `folder`, the script's own (a directory part with its
// separator, or empty). `depth` counts the blocks around this one.
bool RunBlock(SlideshowHost& host, ScriptReader& reader, const char* folder = "", int depth = 0);
