#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/Object.h"

/// One output file, written so that a failure midway never leaves a truncated file under its
/// name, and never puts a regular file where something else was.
///
/// The real file behind the name is found first (`resolve`): symbolic links are followed, so a
/// link stays a link and the file it points to is the one replaced. A real file that exists and
/// is not a regular file (a character device such as /dev/null, a FIFO, a socket) is written in
/// place: renaming over it would replace the device with a regular file. Anything else is written
/// to a temporary file beside the real file ("NAME.tmp-PID-N", with the permissions of the file
/// it replaces), which `commit` renames over it in one step. Until then the file keeps its old
/// content; a file discarded or destroyed before `commit` removes its temporary file.
///
/// Writing is split from committing (`finish`, then `commit`) so that several outputs can all be
/// complete before any of them is renamed into place.
///
/// Failures throw Exception::FileAccess: a file that cannot be created names the file as given;
/// a failed write, flush or rename adds the system's reason ("x.exr (No space left on device)").
/// Not safe for concurrent use by several threads.
class RARAZO_API ReplacingFile : public Noncopyable {
public:
    /// Where the bytes for a name go.
    struct Target {
        std::string path;  ///< the real file: every symbolic link followed
        bool inPlace;      ///< it exists and is not a regular file: written directly
    };
    /// Follows the symbolic links of `path` (relative ones against the link's own directory) up to
    /// the system's limit; a loop leaves the last name reached. Never throws.
    static Target resolve(const std::string& path);

    ReplacingFile() = default;
    /// Same as `open(path)`.
    explicit ReplacingFile(const std::string& path) { open(path); }
    /// Discards what was not committed; never throws.
    ~ReplacingFile();

    /// Resolves `path` and opens its temporary file (or the real file, in place). A FIFO without
    /// a reader is refused at once rather than waited for.
    void open(const std::string& path);
    bool isOpen() const { return file != nullptr; }
    /// Written in place, not renamed at `commit`.
    bool inPlace() const { return target.inPlace; }
    /// The name `open` was given.
    const std::string& name() const { return given; }
    /// The open stream, for writers that need one (positioning, formatted output).
    std::FILE* stream() const { return file; }

    void write(const void* data, std::size_t bytes);
    /// Flushes the stream's buffer.
    void flush();
    /// Flushes, syncs (regular files) and closes: the bytes are all on disk, not yet in place.
    void finish();
    /// Renames the finished temporary file over the real file; nothing for a file written in
    /// place. Finishes first when that was not done.
    void commit();
    /// Closes and removes the temporary file; the real file keeps its old content. Never throws.
    void discard() noexcept;

    /// Throws Exception::FileAccess naming the file and the system's reason for `error` (an
    /// errno value), after discarding the temporary file.
    [[noreturn]] void fail(int error);

private:
    std::FILE* file = nullptr;
    std::string given;
    Target target{"", false};
    /// The temporary file; empty when written in place or after commit or discard.
    std::string temporary;
    bool finished = false;
};
