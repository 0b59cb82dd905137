#include "misc/io/FileWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>

#include "core/Exception.h"

const Eol EOL(1);

FileWriter::FileWriter(const std::string& path, bool append, bool shared) {
    open(path, append, shared);
}

FileWriter::~FileWriter() {
    // A replacing writer's stream belongs to `replacing`, which discards it.
    if (file && !replacing.isOpen()) std::fclose(file);
}

void FileWriter::open(const std::string& path, bool append, bool shared) {
    close();
    filename = path;
    // Without a lock to wait for, the kernel truncates at open (O_TRUNC also works on devices
    // such as /dev/null, where ftruncate fails). With one, truncating before the lock is held
    // would wipe a file another writer still owns, so it happens after flock succeeds.
    int flags = O_CREAT | O_CLOEXEC | (append ? O_RDWR | O_APPEND : O_WRONLY);
    if (!append && !shared) flags |= O_TRUNC;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) throw Exception::FileAccess(path);
    if (shared) {
        // Advisory: it keeps out the engine's other shared writers (and any program that
        // flocks), never readers.
        struct stat st;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
            (!append && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
            ::close(fd);
            throw Exception::FileAccess(path);
        }
    }
    file = ::fdopen(fd, append ? "a+" : "w");
    if (!file) {
        ::close(fd);
        throw Exception::FileAccess(path);
    }
}

void FileWriter::openReplacing(const std::string& path) {
    close();
    filename = path;
    try {
        replacing.open(path);
    } catch (const Exception::FileAccess&) {
        throw Exception::FileAccess(filename);
    }
    file = replacing.stream();
}

void FileWriter::commit() {
    if (!replacing.isOpen()) {
        close();
        return;
    }
    file = nullptr;
    try {
        replacing.commit();
    } catch (const Exception::FileAccess&) {
        // This writer's errors name the file alone, whatever went wrong.
        throw Exception::FileAccess(filename);
    }
}

void FileWriter::close() {
    if (replacing.isOpen()) {
        file = nullptr;
        replacing.discard();
        return;
    }
    if (!file) return;
    const int rc = std::fclose(file);
    file = nullptr;
    if (rc != 0) throw Exception::FileAccess(filename);
}

void FileWriter::fail() {
    if (replacing.isOpen()) {
        file = nullptr;
        replacing.discard();
    } else if (file) {
        std::fclose(file);
        file = nullptr;
    }
    throw Exception::FileAccess(filename);
}

void FileWriter::write(const void* data, std::size_t bytes) {
    if (!file) fail();
    if (bytes != 0 && std::fwrite(data, 1, bytes, file) != bytes) fail();
}

void FileWriter::printf(const char* format, ...) {
    if (!file) fail();
    va_list args;
    va_start(args, format);
    const int rc = std::vfprintf(file, format, args);
    va_end(args);
    if (rc < 0) fail();
}

void FileWriter::flush() {
    if (!file || std::fflush(file) != 0) fail();
}

FileWriter& FileWriter::operator<<(std::string_view text) {
    write(text.data(), text.size());
    return *this;
}

FileWriter& FileWriter::operator<<(char c) {
    write(&c, 1);
    return *this;
}

FileWriter& FileWriter::operator<<(int value) {
    printf("%d", value);
    return *this;
}

FileWriter& FileWriter::operator<<(unsigned value) {
    printf("%u", value);
    return *this;
}

FileWriter& FileWriter::operator<<(long value) {
    printf("%ld", value);
    return *this;
}

FileWriter& FileWriter::operator<<(unsigned long value) {
    printf("%lu", value);
    return *this;
}

FileWriter& FileWriter::operator<<(long long value) {
    printf("%lld", value);
    return *this;
}

FileWriter& FileWriter::operator<<(unsigned long long value) {
    printf("%llu", value);
    return *this;
}

FileWriter& FileWriter::operator<<(double value) {
    // "%g" through to_chars: the same digits, but never a decimal comma from a host's locale.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    write(text, static_cast<std::size_t>(end.ptr - text));
    return *this;
}

FileWriter& FileWriter::exact(float value) {
    // Shortest round-trip form (Steele & White / Ryu, as std::to_chars guarantees), locale-free.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general);
    write(text, static_cast<std::size_t>(end.ptr - text));
    return *this;
}

FileWriter& FileWriter::exact(float x, float y, float z) {
    exact(x) << ' ';
    exact(y) << ' ';
    return exact(z);
}

FileWriter& FileWriter::operator<<(const Eol& eol) {
    for (unsigned i = 0; i < eol.count; ++i) write("\n", 1);
    flush();
    return *this;
}
