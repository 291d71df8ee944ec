// What each half of the platform seam supplies to the shared part (platform.cpp).
#pragma once

namespace platform::native {

// The platform's own way to show a message: a message box, or a line on stderr.
void ShowBox(const char* caption, const char* text);
// A box with the given style (BoxStyle values); the button chosen (Answer values).
int AskBox(const char* caption, const char* text, unsigned style, void* owner);
[[noreturn]] void EndProcess(int code);

}  // namespace platform::native
