#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/Object.h"
#include "misc/io/ReplacingFile.h"

/// Line-end marker for FileWriter: writing it emits `count` line feeds (byte 10, never a
/// carriage-return pair, whatever the platform) and flushes, so a text file is complete up to
/// its last full line even if the process dies.
class Eol {
public:
    explicit constexpr Eol(unsigned count) : count(count) {}

    unsigned count;
};

/// The one line end every text file of the engine uses.
extern const Eol EOL;

/// A small line-oriented text file writer. Every failure (open, write, flush, close) throws
/// Exception::FileAccess naming the file. Not safe for concurrent use by several threads.
///
/// Two ways to open:
/// - `open` writes in place, truncating or appending.
/// - `openReplacing` writes through a ReplacingFile: to a temporary file beside the target (the
///   target of a symbolic link), which `commit` renames over it in one step. Until then the
///   target keeps its old content, and a writer destroyed or closed without `commit` removes the
///   temporary file: a failure midway never leaves a truncated file under the target's name. A
///   target that is not a regular file (a device, a FIFO) is written in place.
class FileWriter : public Noncopyable {
public:
    FileWriter() = default;
    /// Same as `open(path, append, shared)`.
    explicit FileWriter(const std::string& path, bool append = false, bool shared = false);
    /// Closes the file; never throws. A replacing writer that was not committed discards its
    /// temporary file; errors of a plain close are lost here, so call `close` to see them.
    ~FileWriter();

    /// Opens `path` for writing, creating it when missing: appending at its end when `append`,
    /// else truncating it. With `shared`, the writer holds an exclusive advisory lock
    /// (flock(LOCK_EX)) on the file while it is open: other writers that lock the file too are
    /// refused (this open then throws), while readers are never blocked. The lock is taken
    /// before truncating, so a refused open leaves the other writer's content alone.
    void open(const std::string& path, bool append, bool shared);
    /// Opens a temporary file in the directory of `path`'s real file; `commit` moves it there.
    /// The new file takes the permissions of the file it replaces, if any.
    void openReplacing(const std::string& path);
    /// Flushes and closes a replacing writer and renames its temporary file over the target.
    void commit();
    /// Flushes and closes. A replacing writer that was not committed discards its temporary file.
    void close();

    bool isOpen() const { return file != nullptr; }
    /// The name the file was opened with (for a replacing writer, the target's name).
    const std::string& name() const { return filename; }

    /// Writes raw bytes (binary data files use this).
    void write(const void* data, std::size_t bytes);
    /// Writes printf-formatted text; numbers in files that other programs read use the C
    /// formats.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush();

    FileWriter& operator<<(std::string_view text);
    FileWriter& operator<<(const char* text) { return *this << std::string_view(text); }
    FileWriter& operator<<(char c);
    FileWriter& operator<<(int value);
    FileWriter& operator<<(unsigned value);
    FileWriter& operator<<(long value);
    FileWriter& operator<<(unsigned long value);
    FileWriter& operator<<(long long value);
    FileWriter& operator<<(unsigned long long value);
    /// Floats are written as a text stream would by default: "%g", six significant digits.
    FileWriter& operator<<(double value);
    /// Writes the shortest decimal text that reads back as exactly `value` ("0.1", "1e+07",
    /// "0.87950397"): geometry, colours and cameras written this way survive a round trip
    /// through the file, where six significant digits would move a vertex at 12345.678 by 2 cm.
    FileWriter& exact(float value);
    /// x, y and z separated by one blank, each as `exact`.
    FileWriter& exact(float x, float y, float z);
    /// Writes the line feeds of `eol` and flushes.
    FileWriter& operator<<(const Eol& eol);

private:
    [[noreturn]] void fail();

    std::FILE* file = nullptr;
    std::string filename;
    /// The file of a replacing writer (which then owns `file`); closed otherwise.
    ReplacingFile replacing;
};
