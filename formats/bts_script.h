// The slideshow script's words: the reader that cuts a script into tokens, and the
// header test the player and the "bts" row share.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kScriptTokenBytes = 516;   // up to 515 characters and the zero
constexpr size_t kScriptNumberBytes = 32;   // up to 31 characters and the zero

struct ScriptToken {
    char text[kScriptTokenBytes];
    size_t length;     // of the whole token, also when it did not fit
    bool endsStatement;  // a ";" touched it, or the script ended
    bool tooLong;        // more than 515 characters: text holds none of it
    bool empty() const { return length == 0; }
    bool StartsWith(char c) const { return length > 0 && !tooLong && text[0] == c; }
    bool Is(const char* word) const;
};

// Reads tokens from [pos, end) of a script. Separators are space, NUL, line feed and
// carriage return (a tab is part of its token); a ";" between tokens is one too;
// "/* */" and "//" comments separate. A token that begins with one double quote runs
// on over the following ones to the one that ends with a double quote (or the end of
// the script), and its text is what stands between the quotes.
class ScriptReader {
public:
    ScriptReader(const uint8_t* data, size_t size, size_t pos = 0) : data_(data), size_(size), pos_(pos) {}
    // The next token; an empty one at the end of the script (it ends its statement).
    ScriptToken Next();
    size_t Position() const { return pos_; }
    void Seek(size_t pos) { pos_ = pos < size_ ? pos : size_; }

private:
    void SkipSpace();
    // One run of token bytes from pos_; true when a ";" touching it (consumed) or the
    // end of the script ends it.
    bool Run(size_t* from, size_t* to);
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

// The number a token holds, read as "%d" reads it (sign, digits, the rest ignored),
// limited to the 32-bit range; false when it holds none or is longer than 31.
bool ScriptNumber(const ScriptToken& token, int64_t* value);

// True when the script starts with "Brantor" and "SlideShow" (letters in any case), each
// followed by a separator; `body` is then where its statements start: after the first
// token that begins with "{", or after a token that ends its statement.
bool ScriptHeader(const uint8_t* data, size_t size, size_t* body);
