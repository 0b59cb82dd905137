#include "misc/io/ReplacingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/Exception.h"

namespace {

// Links followed before giving up, as the kernel does (MAXSYMLINKS on Linux).
constexpr int MAX_LINKS = 40;
// Temporary names tried when a stale file of the same name is in the way.
constexpr int MAX_ATTEMPTS = 16;

}  // namespace

ReplacingFile::Target ReplacingFile::resolve(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path real(path);
    for (int hop = 0; hop < MAX_LINKS; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(real, error)) break;
        const fs::path link = fs::read_symlink(real, error);
        if (error) break;
        real = link.is_absolute() ? link : real.parent_path() / link;
    }
    struct stat st;
    const bool inPlace =
        ::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    return {real.string(), inPlace};
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::open(const std::string& path) {
    discard();
    given = path;
    finished = false;
    target = resolve(path);
    int fd = -1;
    if (target.inPlace) {
        // Without O_NONBLOCK, opening a FIFO that nobody reads would wait for a reader forever.
        fd = ::open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENXIO) throw Exception::FileAccess(path + " (nothing reads from it)");
            throw Exception::FileAccess(path + " (" + std::strerror(errno) + ")");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else {
        static std::atomic<unsigned> counter{0};
        // A name unique to this process and call; O_EXCL guards against a stale file of the
        // same name, so a few retries are enough.
        for (int attempt = 0; attempt < MAX_ATTEMPTS && fd < 0; ++attempt) {
            temporary = target.path + ".tmp-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
            fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            temporary.clear();
            throw Exception::FileAccess(path);
        }
        struct stat st;
        if (::stat(target.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            ::fchmod(fd, st.st_mode & 07777);
        }
    }
    file = ::fdopen(fd, "w");
    if (!file) {
        const int error = errno;
        ::close(fd);
        fail(error);
    }
}

void ReplacingFile::write(const void* data, std::size_t bytes) {
    if (!file) fail(EBADF);
    if (bytes != 0 && std::fwrite(data, 1, bytes, file) != bytes) fail(errno);
}

void ReplacingFile::flush() {
    if (!file) fail(EBADF);
    if (std::fflush(file) != 0) fail(errno);
}

void ReplacingFile::finish() {
    if (finished) return;
    flush();
    // A device or a pipe has nothing to sync (fsync fails on some with EINVAL).
    if (!target.inPlace && ::fsync(::fileno(file)) != 0) fail(errno);
    const int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0) fail(errno);
    finished = true;
}

void ReplacingFile::commit() {
    finish();
    if (temporary.empty()) return;
    if (::rename(temporary.c_str(), target.path.c_str()) != 0) fail(errno);
    temporary.clear();
}

void ReplacingFile::discard() noexcept {
    if (file) std::fclose(file);
    file = nullptr;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
}

void ReplacingFile::fail(int error) {
    discard();
    throw Exception::FileAccess(given + " (" + std::strerror(error) + ")");
}
