// The Open dialog's questions for a path, put to a window that answers them as the
// dialog does.
#include <windows.h>

#include <commdlg.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/file_dialogs_win32.h"

namespace {

// What the stand-in dialog answers: it writes `path` when `write` is set, and returns
// `result` either way (a dialog whose buffer is too small returns the size it needs).
struct Reply {
    std::string path;
    bool write;
    LRESULT result;
};
Reply g_reply;
WPARAM g_asked;  // the buffer size the last question offered

LRESULT CALLBACK StandIn(HWND w, UINT message, WPARAM wp, LPARAM lp) {
    if (message == CDM_GETFILEPATH || message == CDM_GETFOLDERPATH) {
        g_asked = wp;
        if (g_reply.write) lstrcpynA(reinterpret_cast<char*>(lp), g_reply.path.c_str(), (int)wp);
        return g_reply.result;
    }
    return DefWindowProcA(w, message, wp, lp);
}

}  // namespace

TEST(DialogPath, AnswerLargerThanTheBufferIsNoPath) {
    WNDCLASSA c = {};
    c.lpfnWndProc = StandIn;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "BrantorStandInDialog";
    RegisterClassA(&c);
    HWND w = CreateWindowA(c.lpszClassName, "", 0, 0, 0, 10, 10, nullptr, nullptr, c.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    const std::string fits = "C:\\pics\\cat.gif", full(255, 'f'), longer(300, 'l');
    struct Case {
        const std::string* path;
        bool write;
        LRESULT result;
        bool ok;
        std::string got;
    } cases[] = {
        {&fits, true, (LRESULT)fits.size() + 1, true, fits},
        {&full, true, 256, true, full},          // exactly the buffer, its zero included
        {&longer, false, 301, false, ""},        // the size it needs; the buffer untouched
        {&longer, true, 301, false, ""},         // or cut to the buffer: still not the path
        {&fits, false, 0, false, ""},
        {&fits, false, -1, false, ""},
    };
    for (UINT message : {(UINT)CDM_GETFILEPATH, (UINT)CDM_GETFOLDERPATH}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(message) + " " + std::to_string(k.result));
            g_reply = {*k.path, k.write, k.result};
            char buffer[256];
            std::memset(buffer, 'X', sizeof buffer);  // what an untouched buffer holds
            EXPECT_EQ(DialogPath(w, message, buffer, sizeof buffer), k.ok);
            EXPECT_EQ(g_asked, sizeof buffer);
            EXPECT_EQ(std::string(buffer, strnlen(buffer, sizeof buffer)), k.got);
        }
    }
    DestroyWindow(w);
    UnregisterClassA(c.lpszClassName, c.hInstance);
}
