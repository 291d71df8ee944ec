#include "slideshow/script.h"

#include <string>

#include "platform/platform.h"

namespace {

// Passes over a block whose "{" has been read, nested blocks included.
void PassOver(ScriptReader& r) {
    for (int open = 1;;) {
        ScriptToken t = r.Next();
        if (t.empty()) return;
        if (t.StartsWith('{')) ++open;
        if (t.StartsWith('}') && --open == 0) return;
    }
}

// The end of every statement and of every pass of a loop: the window is looked at after
// each dispatch, so that nothing more runs once it is gone.
bool EndOfStatement(SlideshowHost& host) {
    if (!host.WindowExists()) return false;
    host.DispatchMessages();
    return host.WindowExists();
}

bool Delay(SlideshowHost& host, int64_t seconds) {
    for (int64_t half = 0; half < 2 * seconds; ++half) {
        host.DispatchMessages();
        if (!host.WindowExists()) return false;
        host.Sleep(500);
    }
    return true;
}

}  // namespace

bool RunBlock(SlideshowHost& host, ScriptReader& r, const char* folder, int depth) {
    char path[kScriptTokenBytes];
    for (;;) {
        ScriptToken t = r.Next();
        if (t.empty() || t.StartsWith('}')) return true;
        bool ended = t.endsStatement;
        // A keyword a ";" touches does nothing and ends nothing more.
        const bool keyword = t.Is("delay") || t.Is("display") || t.Is("loop") || t.Is("shell");
        if (keyword && t.endsStatement) continue;
        if (t.StartsWith('{')) {
            if (depth + 1 >= kScriptMaxDepth)
                PassOver(r);
            else if (!RunBlock(host, r, folder, depth + 1))
                return false;
            ended = true;
        } else if (t.Is("delay")) {
            ScriptToken n = r.Next();
            ended = n.endsStatement;
            int64_t seconds;
            // No number (or one too long to hold) waits nothing.
            if (ScriptNumber(n, &seconds) && !Delay(host, seconds)) return false;
        } else if (t.Is("display")) {
            ScriptToken file = r.Next();
            ended = file.endsStatement;
            // A name too long for its buffer would be cut to another file's: skipped.
            if (!file.empty() && !file.tooLong && platform::JoinToFolder(folder, file.text, path, sizeof path))
                host.Display(path);
        } else if (t.Is("loop")) {
            int64_t count = -1;
            ScriptToken a = r.Next();
            bool countTooLong = false;
            if (!a.StartsWith('{') && !a.endsStatement) {
                int64_t n;
                if (ScriptNumber(a, &n)) count = n;
                countTooLong = a.tooLong || a.length >= kScriptNumberBytes;
            }
            while (!a.StartsWith('{') && !a.endsStatement) a = r.Next();
            ended = a.endsStatement;
            if (a.StartsWith('{')) {
                ended = true;
                const size_t body = r.Position();
                if (count == 0 || countTooLong || depth + 1 >= kScriptMaxDepth) {
                    PassOver(r);
                } else {
                    for (; count != 0; count = count > 0 ? count - 1 : count) {
                        r.Seek(body);
                        if (!RunBlock(host, r, folder, depth + 1)) return false;
                        if (!EndOfStatement(host)) return false;
                    }
                }
            }
        } else if (t.Is("shell")) {
            ScriptToken a = r.Next();
            ended = a.endsStatement;
            if (a.endsStatement) {
                if (!a.empty() && !a.tooLong) host.StartProgram((std::string(a.text) + " ").c_str());
            } else {
                ScriptToken b = r.Next();
                ended = b.endsStatement;
                if (!a.tooLong && !b.tooLong && !b.empty() && platform::JoinToFolder(folder, b.text, path, sizeof path))
                    host.OpenWithShell(a.text, path);
            }
        }
        while (!ended) ended = r.Next().endsStatement;
        if (!EndOfStatement(host)) return false;
    }
}
