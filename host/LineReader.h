#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "misc/io/FileReader.h"
#include "structs/Pos.h"
#include "structs/colors/Rgb.h"

/// Reads a line-oriented scene text file (.scn, .obj, .mtl) statement by statement: each
/// non-blank line is trimmed and split at blanks, and a token starting with "#" after the first
/// one begins a trailing comment. Every parse failure goes through `fail`, which throws
/// Exception::InputFormat naming the file, the line number (every physical line counts) and the
/// line's text, so that a user can find the statement in an editor.
class LineReader {
public:
    /// Opens `path`; throws Exception::FileAccess naming it when it cannot be opened or is a
    /// directory. `kind` names the format in error messages ("scene", "obj", "mtl").
    LineReader(const std::string& path, std::string kind);

    /// Advances to the next non-blank line. False at the end of the file.
    bool next();

    const std::string& path() const { return file; }
    unsigned lineNumber() const { return lineNo; }
    /// The trimmed text of the current line.
    const std::string& text() const { return line; }
    /// "path:line", for warnings.
    std::string where() const;

    int count() const { return int(tokens.size()); }
    /// Token `i` of the line; empty beyond the last one.
    std::string_view token(int i) const;
    /// The line from token `i` on, trimmed, without a trailing comment: a file name may contain
    /// blanks. Empty when the line has no token `i`.
    std::string_view rest(int i) const;

    /// Throws Exception::InputFormat for the current line.
    [[noreturn]] void fail(const std::string& reason) const;
    /// Fails unless the line has exactly `n` tokens.
    void expectCount(int n) const;

    /// Token `i` as a finite float (a missing, malformed, infinite or NaN value fails).
    float number(int i) const;
    /// Token `i` as a decimal integer.
    int integer(int i) const;
    /// Tokens i..i+2 as a point.
    Pos point(int i) const;
    Dir direction(int i) const;
    /// Tokens i..i+2 as a colour.
    Rgb color(int i) const;

    /// `text` as a finite float, or fails naming it.
    float parseNumber(std::string_view text) const;
    /// `text` as a decimal integer, or fails naming it.
    int parseInteger(std::string_view text) const;

private:
    FileReader reader;
    std::string file;
    std::string kind;
    std::string line;
    unsigned lineNo = 0;
    std::vector<std::string_view> tokens;
};

/// The file a scene file names, as seen from the directory of `includingFile`: absolute names
/// stay as they are, relative ones are joined to that directory. Backslashes (written by tools on
/// Windows) become slashes and surrounding double quotes are dropped.
std::string resolvePath(const std::string& includingFile, std::string_view name);
