#pragma once

#include <cstddef>
#include <optional>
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
///
/// The file is read in large blocks and split into lines in place; the current line and its
/// tokens reuse their storage, so reading costs no heap allocation per line. A line longer than
/// MAX_LINE bytes (a device such as /dev/zero, or a binary file named by mistake) is refused
/// before it is gathered, with Exception::InputFormat naming the file and the line.
class LineReader {
public:
    /// The longest line read, in bytes: far beyond any statement, small enough to hold.
    static constexpr std::size_t MAX_LINE = std::size_t(64) << 20;

    /// The largest coordinate magnitude a scene may use. A triangle's normal is the cross product
    /// of two edges, whose squared length has terms up to 3 (2 (2B)^2)^2 = 192 B^4 for
    /// coordinates within +-B; that stays below the largest float (3.4e38) up to B = 1.1e9, and
    /// beyond it areas, normals and light powers turn infinite and the pixels NaN.
    static constexpr float MAX_COORDINATE = 1e9f;
    /// The largest emitted radiance or intensity: a light's power is its emission times its area
    /// (up to 7e18 within MAX_COORDINATE) times pi, and the powers of up to a billion lights are
    /// summed, which stays finite below 1e10.
    static constexpr float MAX_EMISSION = 1e10f;

    /// Opens `path`; throws Exception::FileAccess naming it when it cannot be opened or is a
    /// directory. `kind` names the format in error messages ("scene", "obj", "mtl").
    LineReader(const std::string& path, std::string kind);
    /// Reads `text` instead of a file; `name` stands for the file in messages and for
    /// `path()` (names on the lines resolve against its directory).
    LineReader(std::string name, std::string kind, std::string text);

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

    /// Tokens i..i+2 as a point within +-MAX_COORDINATE; `what` names it in the refusal.
    Pos boundedPoint(int i, const char* what = "coordinate") const;
    /// Tokens i..i+2 as a colour of light within +-MAX_EMISSION.
    Rgb emission(int i) const;
    /// Fails unless token `i`, read as `value`, lies within +-MAX_COORDINATE.
    void checkCoordinate(int i, float value, const char* what = "coordinate") const;
    /// Fails unless every component of `c`, read from tokens i.., lies within +-MAX_EMISSION.
    void checkEmission(int i, const Rgb& c) const;

    /// `text` as a finite float, or fails naming it.
    float parseNumber(std::string_view text) const;
    /// `text` as a decimal integer, or fails naming it.
    int parseInteger(std::string_view text) const;

private:
    std::optional<FileReader> reader;  ///< empty when reading `text`
    std::string unread;                ///< what is left of the text when not reading a file
    std::string file;
    std::string kind;
    std::string line;
    unsigned lineNo = 0;
    std::vector<std::string_view> tokens;
    /// Bytes read ahead of the current line: block[at, filled).
    std::vector<char> block;
    std::size_t at = 0;
    std::size_t filled = 0;
    bool atEnd = false;
    bool blockHasReturn = false;
    /// The previous line ended in a carriage return whose line feed may start the next block.
    bool skipFeed = false;

    /// Reads the next block; false at the end of the file.
    bool fill();
    /// Gathers the next physical line, blank or not, into `line`. False at the end.
    bool nextPhysical();
};

/// The file a scene file names, as seen from the directory of `includingFile`: absolute names
/// stay as they are, relative ones are joined to that directory. Backslashes (written by tools on
/// Windows) become slashes and surrounding double quotes are dropped.
std::string resolvePath(const std::string& includingFile, std::string_view name);
