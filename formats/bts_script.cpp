/*
 * Cuts a slideshow script into tokens and recognises a script by its first two words. Next skips
 * separators and comments, then has Run mark one stretch of bytes, and joins further stretches
 * while a quote is open; the read position is the only state kept between calls. ScriptHeader runs
 * a reader over the start of the data, and bti_BTS accepts or declines the file on its answer.
 */
#include "formats/bts_script.h"

#include <cctype>
#include <cstring>

#include "error/import_error.h"
#include "formats/formats.h"
#include "import/import.h"
#include "platform/platform.h"

namespace {

bool Separator(uint8_t c) { return c == ' ' || c == 0 || c == '\n' || c == '\r'; }

bool SameLetters(const ScriptToken& t, const char* word) {
    if (t.tooLong || t.length != std::strlen(word)) return false;
    for (size_t i = 0; i < t.length; ++i)
        if (std::tolower((unsigned char)t.text[i]) != std::tolower((unsigned char)word[i])) return false;
    return true;
}

}  // namespace

bool ScriptToken::Is(const char* word) const { return !tooLong && length == std::strlen(word) && !std::memcmp(text, word, length); }

void ScriptReader::SkipSpace() {
    while (pos_ < size_) {
        const uint8_t c = data_[pos_];
        if (Separator(c) || c == ';') {
            ++pos_;
        } else if (c == '/' && pos_ + 1 < size_ && data_[pos_ + 1] == '*') {
            // An unclosed comment runs to the end of the script, never past it.
            const uint8_t* close = nullptr;
            for (size_t i = pos_ + 2; i + 1 < size_; ++i)
                if (data_[i] == '*' && data_[i + 1] == '/') {
                    close = data_ + i;
                    break;
                }
            pos_ = close ? (size_t)(close - data_) + 2 : size_;
        } else if (c == '/' && pos_ + 1 < size_ && data_[pos_ + 1] == '/') {
            while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
        } else {
            return;
        }
    }
}

// A separator or comment start is left unread and gives false. In "a ;" the space stops the run
// first, so "a" does not end its statement and SkipSpace later drops the semicolon.
bool ScriptReader::Run(size_t* from, size_t* to) {
    *from = pos_;
    while (pos_ < size_) {
        const uint8_t c = data_[pos_];
        if (Separator(c) || (c == '/' && pos_ + 1 < size_ && (data_[pos_ + 1] == '*' || data_[pos_ + 1] == '/'))) {
            *to = pos_;
            return false;
        }
        if (c == ';') {
            *to = pos_++;
            return true;
        }
        ++pos_;
    }
    *to = pos_;
    return true;
}

ScriptToken ScriptReader::Next() {
    ScriptToken t;
    t.text[0] = 0;
    t.length = 0;
    t.tooLong = false;
    SkipSpace();
    if (pos_ >= size_) {
        t.endsStatement = true;
        return t;
    }
    size_t from, to;
    t.endsStatement = Run(&from, &to);
    size_t valueFrom = from, valueTo = to;
    // SkipSpace stopped on a token byte, so the run holds at least one. A token starting with two
    // quotes is not treated as quoted and keeps them in its text.
    const bool quoted = data_[from] == '"' && !(to - from >= 2 && data_[from + 1] == '"');
    if (quoted) {
        valueFrom = from + 1;
        // The first part closes the quote only with a second quote of its own.
        bool closed = to - from >= 2 && data_[to - 1] == '"';
        // Only the end moves as parts are added, so the spaces and comments between them stay in
        // the value: "a b" in quotes gives three characters. A semicolon touching a part ends the
        // token even with the quote still open.
        while (!closed && !t.endsStatement) {
            SkipSpace();
            if (pos_ >= size_) {
                t.endsStatement = true;
                to = size_;
                break;
            }
            size_t partFrom;
            t.endsStatement = Run(&partFrom, &to);
            closed = to > partFrom && data_[to - 1] == '"';
        }
        valueTo = closed ? to - 1 : to;
        if (valueTo < valueFrom) valueTo = valueFrom;
    }
    t.length = valueTo - valueFrom;
    if (t.length >= kScriptTokenBytes) {
        t.tooLong = true;
    } else {
        std::memcpy(t.text, data_ + valueFrom, t.length);
        t.text[t.length] = 0;
    }
    return t;
}

bool ScriptNumber(const ScriptToken& t, int64_t* value) {
    if (t.tooLong || t.length == 0 || t.length >= kScriptNumberBytes) return false;
    size_t i = 0;
    while (i < t.length && std::isspace((unsigned char)t.text[i])) ++i;
    bool negative = false;
    if (i < t.length && (t.text[i] == '+' || t.text[i] == '-')) negative = t.text[i++] == '-';
    if (i >= t.length || !std::isdigit((unsigned char)t.text[i])) return false;
    int64_t v = 0;
    // Holding v inside the loop keeps v * 10 from overflowing on long digit strings. 3000000000 is
    // held at 2147483648: a minus sign makes that -2147483648, and without one it is lowered to
    // 2147483647 at the end.
    for (; i < t.length && std::isdigit((unsigned char)t.text[i]); ++i) {
        v = v * 10 + (t.text[i] - '0');
        if (v > 0x7FFFFFFF) v = 0x80000000;  // held at the edge of the 32-bit range
    }
    v = negative ? -v : v;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    *value = v;
    return true;
}

bool ScriptHeader(const uint8_t* data, size_t size, size_t* body) {
    ScriptReader r(data, size);
    ScriptToken first = r.Next();
    if (!SameLetters(first, "Brantor") || first.endsStatement) return false;
    ScriptToken second = r.Next();
    if (!SameLetters(second, "SlideShow") || second.endsStatement) return false;
    for (;;) {
        ScriptToken t = r.Next();
        if (t.empty() || t.StartsWith('{') || t.endsStatement) break;
    }
    *body = r.Position();
    return true;
}

bool bti_BTS(ImageHeaderInfo* ihi) {
    // A script is described, never decoded: as big and as deep as the screen it would
    // show its pictures on.
    size_t body;
    // Both words must lie within the first 2048 bytes with a separator after the second, because a
    // token that reaches the cut counts as ending its statement and is refused.
    if (!ScriptHeader(ihi->data, ihi->size < 2048 ? ihi->size : 2048, &body))
        return SetImportError("bti_BTS", "Not an Brantor SlideShow file");
    ihi->recognised = 1;
    platform::ScreenGeometry(&ihi->width, &ihi->height, &ihi->bitsPerPixel);
    if (ihi->bitsPerPixel <= 8) ihi->colourModel = kModelGrey;
    ihi->compression = "Text";
    return true;
}
