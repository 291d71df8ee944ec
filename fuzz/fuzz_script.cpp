// The slideshow script: the header test and the interpreter over the input as a script,
// with a host that does nothing and whose window closes after a few thousand dispatches
// (an endless loop would otherwise never end).
#include <cstddef>
#include <cstdint>

#include "formats/bts_script.h"
#include "fuzz/fuzz_setup.h"
#include "slideshow/script.h"

namespace {

struct QuietHost : SlideshowHost {
    int dispatches = 0;
    bool WindowExists() override { return dispatches < 4000; }
    void DispatchMessages() override { ++dispatches; }
    void Sleep(uint32_t) override {}
    void Display(const char* file) override { (void)file; }
    void OpenWithShell(const char*, const char*) override {}
    void StartProgram(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzSetUpOnce();
    size_t body = 0;
    QuietHost host;
    // Scripts without the header are played from their start too: the body's rules are
    // what strangers' bytes reach.
    if (!ScriptHeader(data, size, &body)) body = 0;
    ScriptReader reader(data, size, body);
    RunBlock(host, reader);
    return 0;
}
