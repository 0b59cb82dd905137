#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Object.h"

/// A small line-oriented text file reader. Failures to open or read throw Exception::FileAccess
/// naming the file. Not safe for concurrent use by several threads.
class RARAZO_API FileReader : public Noncopyable {
public:
    /// Opens `path` for reading; throws Exception::FileAccess when it cannot be opened.
    explicit FileReader(const std::string& path);
    ~FileReader();

    /// Reads the next physical line into `line`, without its line break. A line ends at a line
    /// feed, a carriage return-line feed pair or a lone carriage return, so files of any
    /// line-break convention read the same. Returns false, leaving `line` empty, when the file
    /// was already at its end.
    bool nextLine(std::string& line);
    /// Reads up to `bytes` raw bytes; returns how many were read (fewer only at the end).
    std::size_t read(void* data, std::size_t bytes);
    /// The size of a regular file in bytes (whatever was read of it); -1 for anything else (a
    /// pipe, a device), whose size is not known in advance.
    std::int64_t size() const;

    const std::string& name() const { return filename; }

private:
    std::FILE* file;
    std::string filename;
    /// Lines are gathered in pieces of this size, so a line of any length costs no more than
    /// its own string.
    char buffer[256];
};
