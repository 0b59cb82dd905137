#pragma once

#include <IexThrowErrnoExc.h>
#include <ImfIO.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "misc/io/ReplacingFile.h"

/// An EXR output stream over a ReplacingFile. The EXR writer goes back to fill in its offset
/// table at the end, which a FIFO or a socket cannot do: a file written in place is built in
/// memory and written out whole at `finish`. The writer swallows errors of its final writes in
/// its destructor; this stream remembers them for `finish`.
class ExrFileStream : public Imf::OStream {
public:
    explicit ExrFileStream(ReplacingFile& out) : Imf::OStream(out.name().c_str()), out(out) {}

    void write(const char c[], int n) override {
        if (error != 0) fail(error);
        if (out.inPlace()) {
            if (position + std::size_t(n) > memory.size()) memory.resize(position + std::size_t(n));
            std::copy(c, c + n, memory.begin() + std::ptrdiff_t(position));
            position += std::size_t(n);
        } else if (std::fwrite(c, 1, std::size_t(n), out.stream()) != std::size_t(n)) {
            fail(errno);
        }
    }
    uint64_t tellp() override {
        if (error != 0) fail(error);
        if (out.inPlace()) return position;
        const off_t at = ::ftello(out.stream());
        if (at < 0) fail(errno);
        return uint64_t(at);
    }
    void seekp(uint64_t to) override {
        if (error != 0) fail(error);
        if (out.inPlace()) {
            position = std::size_t(to);
        } else if (::fseeko(out.stream(), off_t(to), SEEK_SET) != 0) {
            fail(errno);
        }
    }

    /// Writes what was built in memory and finishes the file (not committed).
    void finish() {
        if (error != 0) out.fail(error);
        if (out.inPlace()) out.write(memory.data(), memory.size());
        out.finish();
    }

private:
    [[noreturn]] void fail(int code) {
        error = code;
        Iex::throwErrnoExc("Cannot write \"" + out.name() + "\" (%T).", code);
        __builtin_unreachable();  // the call above always throws
    }

    ReplacingFile& out;
    std::vector<char> memory;
    std::size_t position = 0;
    int error = 0;
};
