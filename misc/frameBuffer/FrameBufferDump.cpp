// FrameBuffer::_dumpExr and saveLinearExr: multi-channel EXR files of every channel.

#include <IexThrowErrnoExc.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/vfb/RenderStamp.h"

namespace {

/// An EXR output stream that writes a temporary file beside the target and renames it over the
/// target only once every byte is on disk, so that a failure midway (full disk, exception,
/// crash) never leaves a truncated file under the target's name. The EXR writer swallows
/// errors of its final writes in its destructor; this stream remembers them for `commit`.
class ReplacingExrStream : public Imf::OStream {
public:
    explicit ReplacingExrStream(const std::string& target)
        : Imf::OStream(target.c_str()), target(target) {
        static std::atomic<unsigned> counter{0};
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temporary = target + ".tmp-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter.fetch_add(1));
            fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0)
            Iex::throwErrnoExc("Cannot create a temporary file for \"" + target + "\" (%T).");
        // The new file takes the permissions of the one it replaces.
        struct stat existing;
        if (::stat(target.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
        file = ::fdopen(fd, "w+");
        if (!file) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            Iex::throwErrnoExc("Cannot open \"" + temporary + "\" (%T).", error);
        }
    }
    ~ReplacingExrStream() override {
        if (file) std::fclose(file);
        if (!committed) ::unlink(temporary.c_str());
    }

    void write(const char c[], int n) override {
        if (std::fwrite(c, 1, std::size_t(n), file) != std::size_t(n)) fail();
    }
    uint64_t tellp() override {
        const off_t position = ::ftello(file);
        if (position < 0) fail();
        return uint64_t(position);
    }
    void seekp(uint64_t position) override {
        if (::fseeko(file, off_t(position), SEEK_SET) != 0) fail();
    }

    /// Flushes, syncs and closes the temporary file and renames it over the target.
    void commit() {
        if (failed || std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) fail();
        const int closed = std::fclose(file);
        file = nullptr;
        if (closed != 0) fail();
        if (::rename(temporary.c_str(), target.c_str()) != 0) fail();
        committed = true;
    }

private:
    [[noreturn]] void fail() {
        failed = true;
        Iex::throwErrnoExc("Cannot write \"" + target + "\" (%T).");
        __builtin_unreachable();  // the call above always throws
    }

    std::string target;
    std::string temporary;
    std::FILE* file = nullptr;
    bool failed = false;
    bool committed = false;
};

/// One EXR channel: its name and its W x H floats, file rows top first.
struct ExrPlane {
    std::string name;
    std::vector<float> data;
};

}  // namespace

bool FrameBuffer::_dumpExr(const std::string& path) const { return writeExr(path, false); }

void FrameBuffer::saveLinearExr(const std::string& path) const { writeExr(path, true); }

bool FrameBuffer::writeExr(const std::string& path, bool linear) const {
    const int W = resolution.x, H = resolution.y;
    const std::size_t pixels = std::size_t(W) * std::size_t(H);

    // Plane index of each channel's first component.
    std::vector<ExrPlane> planes;
    std::vector<int> firstPlane;
    for (int c = 0; c < channels.size(); ++c) {
        const RenderChannel& channel = channels[c];
        firstPlane.push_back(int(planes.size()));
        if (channel.isRgb()) {
            const std::string prefix = c == BEAUTY ? "" : channel.name + ".";
            for (const char* component : {"R", "G", "B"}) {
                planes.push_back({prefix + component, std::vector<float>(pixels)});
            }
        } else {
            planes.push_back({channel.name, std::vector<float>(pixels)});
        }
    }

    const bool hasAlpha = channels.size() > ALPHA && !channels[ALPHA].isRgb();
    {
        std::lock_guard<std::mutex> stamp(stampLock);
        for (int y0 = 0; y0 < H; y0 += 1 << TileLocks::TILE_SHIFT) {
            for (int x0 = 0; x0 < W; x0 += 1 << TileLocks::TILE_SHIFT) {
                const int x1 = std::min(x0 + (1 << TileLocks::TILE_SHIFT), W);
                const int y1 = std::min(y0 + (1 << TileLocks::TILE_SHIFT), H);
                TileLocks::Scope guard(&tileLocks, x0, y0, x1 - 1, y1 - 1);
                for (int y = y0; y < y1; ++y) {
                    // File rows run from the top of the picture, frame-buffer rows from the bottom.
                    const std::size_t rowStart = std::size_t(H - 1 - y) * std::size_t(W);
                    for (int x = x0; x < x1; ++x) {
                        const float alpha = !hasAlpha ? 1.f
                                            : linear  ? linearValue(ALPHA, x, y).r
                                                      : channelValue(ALPHA, x, y).r;
                        for (int c = 0; c < channels.size(); ++c) {
                            Rgb v = linear ? linearValue(c, x, y) : channelValue(c, x, y);
                            const int plane = firstPlane[c];
                            if (!channels[c].isRgb()) {
                                planes[plane].data[rowStart + x] = v.r;
                                continue;
                            }
                            if (!linear) v = compositeStamp(x, y, v);
                            if (c == BEAUTY) v *= alpha;
                            planes[plane].data[rowStart + x] = v.r;
                            planes[plane + 1].data[rowStart + x] = v.g;
                            planes[plane + 2].data[rowStart + x] = v.b;
                        }
                    }
                }
            }
        }
    }

    Imf::Header header(W, H, 1.f, Imath::V2f(0.f, 0.f), 1.f, Imf::INCREASING_Y,
                       Imf::ZIP_COMPRESSION);
    Imf::FrameBuffer slices;
    for (ExrPlane& plane : planes) {
        header.channels().insert(plane.name, Imf::Channel(Imf::FLOAT, 1, 1, false));
        slices.insert(plane.name, Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data.data()),
                                             sizeof(float), sizeof(float) * std::size_t(W)));
    }
    // The name may carry stamp codes (time, passes, ...), so that successive dumps differ. A
    // name the expander refuses (a "%" that is no code) is used as it is: writing the error text
    // as a file name would put the image where nobody looks for it.
    std::string target = linear ? path : expandStampCodes(path);
    if (target == "---ERROR IN RENDER STAMP FORMAT!---") target = path;
    ReplacingExrStream stream(target);
    {
        Imf::OutputFile file(stream, header, 1);
        file.setFrameBuffer(slices);
        file.writePixels(H);
    }
    stream.commit();
    return true;
}
