#include "host/LineReader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/Exception.h"

namespace {

/// Bytes read at a time: large enough that the file system's cost per call vanishes.
constexpr std::size_t BLOCK = std::size_t(1) << 20;
/// How much of an over-long line its refusal quotes.
constexpr std::size_t QUOTED = 80;

// A table: the tokenizer asks once per byte of every line.
constexpr std::array<bool, 256> BLANKS = [] {
    std::array<bool, 256> t{};
    for (const unsigned char c : {' ', '\t', '\v', '\f', '\r', '\n'}) t[c] = true;
    return t;
}();

bool isBlank(char c) { return BLANKS[static_cast<unsigned char>(c)]; }

// A directory opens for reading on POSIX systems and then reads as an empty file; refusing it
// here keeps "include obj textures/" from silently adding nothing.
const std::string& notADirectory(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) throw Exception::FileAccess(path);
    return path;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

LineReader::LineReader(const std::string& path, std::string kind)
    : reader(std::in_place, notADirectory(path)), file(path), kind(std::move(kind)) {}

LineReader::LineReader(std::string name, std::string kind, std::string text)
    : unread(std::move(text)), file(std::move(name)), kind(std::move(kind)) {}

bool LineReader::fill() {
    if (atEnd) return false;
    if (block.empty()) block.resize(BLOCK);
    at = 0;
    if (reader) {
        filled = reader->read(block.data(), block.size());
    } else {
        // The text is served a block at a time, like a file.
        filled = std::min(unread.size(), block.size());
        std::memcpy(block.data(), unread.data(), filled);
        unread.erase(0, filled);
    }
    atEnd = filled == 0;
    // Most files have no carriage returns at all; one look per block spares a search per line.
    blockHasReturn = std::memchr(block.data(), '\r', filled) != nullptr;
    return !atEnd;
}

// A line ends at a line feed, a carriage return-line feed pair or a lone carriage return, so
// files of any line-break convention read the same.
bool LineReader::nextPhysical() {
    line.clear();
    bool readAnything = false;
    for (;;) {
        if (at == filled && !fill()) return readAnything;
        if (skipFeed) {
            skipFeed = false;
            if (block[at] == '\n') {
                ++at;
                continue;
            }
        }
        const char* begin = block.data() + at;
        const std::size_t available = filled - at;
        const char* feed = static_cast<const char*>(std::memchr(begin, '\n', available));
        const std::size_t untilFeed = feed ? std::size_t(feed - begin) : available;
        const char* ret = blockHasReturn
                              ? static_cast<const char*>(std::memchr(begin, '\r', untilFeed))
                              : nullptr;
        const char* end = ret ? ret : feed;
        const std::size_t length = end ? std::size_t(end - begin) : available;
        if (line.size() + length > MAX_LINE) {
            line.append(begin, std::min(length, QUOTED));
            throw Exception::InputFormat(file, line.substr(0, QUOTED) + "...",
                                         "the line is longer than " +
                                             std::to_string(MAX_LINE >> 20) +
                                             " MiB, the limit of a line of a " + kind + " file",
                                         lineNo + 1, kind);
        }
        line.append(begin, length);
        readAnything = true;
        if (!end) {
            at = filled;
            continue;
        }
        at += length + 1;
        if (*end == '\r') {
            if (at < filled) {
                if (block[at] == '\n') ++at;
            } else {
                skipFeed = true;
            }
        }
        return true;
    }
}

bool LineReader::next() {
    for (;;) {
        if (!nextPhysical()) return false;
        ++lineNo;
        // Trimmed in place: the line's storage is reused from line to line.
        std::size_t first = 0;
        while (first < line.size() && isBlank(line[first])) ++first;
        if (first == line.size()) continue;
        std::size_t last = line.size();
        while (isBlank(line[last - 1])) --last;
        line.resize(last);
        line.erase(0, first);
        tokens.clear();
        const std::string_view all(line);
        std::size_t from = 0;
        while (from < all.size()) {
            while (from < all.size() && isBlank(all[from])) ++from;
            if (from == all.size()) break;
            std::size_t end = from;
            while (end < all.size() && !isBlank(all[end])) ++end;
            if (!tokens.empty() && all[from] == '#') break;
            tokens.push_back(all.substr(from, end - from));
            from = end;
        }
        return true;
    }
}

std::string LineReader::where() const { return file + ":" + std::to_string(lineNo); }

std::string_view LineReader::token(int i) const {
    return i >= 0 && i < count() ? tokens[std::size_t(i)] : std::string_view();
}

std::string_view LineReader::rest(int i) const {
    if (i < 0 || i >= count()) return {};
    const char* begin = tokens[std::size_t(i)].data();
    const std::string_view& last = tokens.back();
    return std::string_view(begin, std::size_t(last.data() + last.size() - begin));
}

void LineReader::fail(const std::string& reason) const {
    throw Exception::InputFormat(file, line, reason, lineNo, kind);
}

void LineReader::expectCount(int n) const {
    if (count() < n) fail("expected " + std::to_string(n - 1) + " values after '" +
                          std::string(token(0)) + "'");
    if (count() > n) fail("unexpected text '" + std::string(token(n)) + "'");
}

float LineReader::parseNumber(std::string_view text) const {
    std::string_view digits = text;
    // from_chars does not take the sign that many writers put before positive exponents and
    // numbers alike.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    float value = 0.f;
    const char* end = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error == std::errc::invalid_argument || ptr != end) {
        fail("expected a number, not '" + std::string(text) + "'");
    }
    if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
        fail("the number '" + std::string(text) + "' is not finite");
    }
    return value;
}

int LineReader::parseInteger(std::string_view text) const {
    // Plain indices of up to nine digits, most of an OBJ file's numbers, without a library call
    // (nine digits cannot overflow an int).
    if (!text.empty() && text.size() <= 9) {
        int value = 0;
        std::size_t i = 0;
        for (; i < text.size(); ++i) {
            const unsigned digit = unsigned(text[i]) - unsigned('0');
            if (digit > 9) break;
            value = value * 10 + int(digit);
        }
        if (i == text.size()) return value;
    }
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    const char* end = digits.data() + digits.size();
    const auto [ptr, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || ptr != end) {
        fail("expected an integer, not '" + std::string(text) + "'");
    }
    return value;
}

float LineReader::number(int i) const {
    if (i >= count()) fail("missing value after '" + std::string(token(i - 1)) + "'");
    return parseNumber(token(i));
}

int LineReader::integer(int i) const {
    if (i >= count()) fail("missing value after '" + std::string(token(i - 1)) + "'");
    return parseInteger(token(i));
}

Pos LineReader::point(int i) const { return Pos(number(i), number(i + 1), number(i + 2)); }

Dir LineReader::direction(int i) const { return Dir(number(i), number(i + 1), number(i + 2)); }

Rgb LineReader::color(int i) const { return Rgb(number(i), number(i + 1), number(i + 2)); }

void LineReader::checkCoordinate(int i, float value, const char* what) const {
    if (std::fabs(value) > MAX_COORDINATE) {
        fail(std::string(what) + " '" + std::string(token(i)) +
             "' is beyond +-1e9, the bound that keeps areas and normals finite in single "
             "precision");
    }
}

void LineReader::checkEmission(int i, const Rgb& c) const {
    const float components[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(components[k]) > MAX_EMISSION) {
            // A grey "Ke v" repeats its one token.
            const int at = std::min(i + k, count() - 1);
            fail("emission '" + std::string(token(at)) +
                 "' is beyond 1e10, the bound that keeps light powers (emission x area x pi) "
                 "finite in single precision");
        }
    }
}

Pos LineReader::boundedPoint(int i, const char* what) const {
    const Pos p = point(i);
    checkCoordinate(i, p.x, what);
    checkCoordinate(i + 1, p.y, what);
    checkCoordinate(i + 2, p.z, what);
    return p;
}

Rgb LineReader::emission(int i) const {
    const Rgb c = color(i);
    checkEmission(i, c);
    return c;
}

std::string resolvePath(const std::string& includingFile, std::string_view name) {
    std::string file(trimmed(name));
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"') {
        file = file.substr(1, file.size() - 2);
    }
    std::replace(file.begin(), file.end(), '\\', '/');
    const std::filesystem::path path(file);
    if (path.is_absolute()) return path.lexically_normal().string();
    return (std::filesystem::path(includingFile).parent_path() / path).lexically_normal().string();
}
