#include "misc/io/FileReader.h"

#include <sys/stat.h>

#include "core/Exception.h"

FileReader::FileReader(const std::string& path) : filename(path) {
    file = std::fopen(path.c_str(), "r");
    if (!file) throw Exception::FileAccess(path);
}

FileReader::~FileReader() { std::fclose(file); }

bool FileReader::nextLine(std::string& line) {
    line.clear();
    bool readAnything = false;
    std::size_t used = 0;
    for (;;) {
        const int c = getc_unlocked(file);
        if (c == EOF) break;
        readAnything = true;
        if (c == '\n') break;
        if (c == '\r') {
            const int next = getc_unlocked(file);
            if (next != '\n' && next != EOF) std::ungetc(next, file);
            break;
        }
        buffer[used++] = static_cast<char>(c);
        if (used == sizeof buffer) {
            line.append(buffer, used);
            used = 0;
        }
    }
    line.append(buffer, used);
    // A read error (for example the path named a directory) must not pass for the end of file.
    if (std::ferror(file)) throw Exception::FileAccess(filename);
    return readAnything;
}

std::size_t FileReader::read(void* data, std::size_t bytes) {
    const std::size_t got = std::fread(data, 1, bytes, file);
    if (got < bytes && std::ferror(file)) throw Exception::FileAccess(filename);
    return got;
}

std::int64_t FileReader::size() const {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return std::int64_t(info.st_size);
}
