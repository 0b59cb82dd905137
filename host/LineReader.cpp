#include "host/LineReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/Exception.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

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
    : reader(notADirectory(path)), file(path), kind(std::move(kind)) {}

bool LineReader::next() {
    for (;;) {
        if (!reader.nextLine(line)) return false;
        ++lineNo;
        const std::string_view text = trimmed(line);
        if (text.empty()) continue;
        line = std::string(text);
        tokens.clear();
        const std::string_view all(line);
        std::size_t at = 0;
        while (at < all.size()) {
            while (at < all.size() && isBlank(all[at])) ++at;
            if (at == all.size()) break;
            std::size_t end = at;
            while (end < all.size() && !isBlank(all[end])) ++end;
            if (!tokens.empty() && all[at] == '#') break;
            tokens.push_back(all.substr(at, end - at));
            at = end;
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
