// FrameBuffer::_dumpExr and saveLinearExr: multi-channel EXR files of every channel.

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <algorithm>
#include <vector>

#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/io/ExrFileStream.h"
#include "misc/io/ReplacingFile.h"
#include "misc/vfb/RenderStamp.h"

namespace {

/// One EXR channel: its name and its W x H floats, file rows top first.
struct ExrPlane {
    std::string name;
    std::vector<float> data;
};

}  // namespace

std::string FrameBuffer::dumpName(const std::string& path) {
    // The name may carry stamp codes (time, passes, ...), so that successive dumps differ. A
    // name the expander refuses (a "%" that is no code) is used as it is: writing the error text
    // as a file name would put the image where nobody looks for it.
    const std::string expanded = expandStampCodes(path);
    return expanded == "---ERROR IN RENDER STAMP FORMAT!---" ? path : expanded;
}

bool FrameBuffer::_dumpExr(const std::string& path) const {
    ReplacingFile out(dumpName(path));
    writeExr(out, false);
    out.commit();
    return true;
}

void FrameBuffer::saveLinearExr(const std::string& path) const {
    ReplacingFile out(path);
    writeExr(out, true);
    out.commit();
}

void FrameBuffer::saveLinearExr(ReplacingFile& out) const { writeExr(out, true); }

void FrameBuffer::dumpExr(ReplacingFile& out) const { writeExr(out, false); }

std::vector<std::string> FrameBuffer::exrChannelNames(std::uint8_t channelType,
                                                      const std::string& name) {
    if (channelType != RenderChannel::RGB) return {name};
    const std::string prefix = name.empty() ? "" : name + ".";
    return {prefix + "R", prefix + "G", prefix + "B"};
}

void FrameBuffer::writeExr(ReplacingFile& out, bool linear) const {
    const int W = resolution.x, H = resolution.y;
    const std::size_t pixels = std::size_t(W) * std::size_t(H);

    // Plane index of each channel's first component.
    std::vector<ExrPlane> planes;
    std::vector<int> firstPlane;
    for (int c = 0; c < channels.size(); ++c) {
        const RenderChannel& channel = channels[c];
        firstPlane.push_back(int(planes.size()));
        const std::string name = c == BEAUTY ? "" : channel.name;
        for (const std::string& plane :
             exrChannelNames(channel.isRgb() ? RenderChannel::RGB : RenderChannel::MONO, name)) {
            planes.push_back({plane, std::vector<float>(pixels)});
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
                            // The display dump multiplies the mapped beauty by the alpha. The
                            // linear image does not: its running mean already weighs each colour
                            // by the samples that saw it, so edges are premultiplied by their
                            // coverage, and what the camera sees past the scene (black, or the
                            // environment) stays where the alpha is 0.
                            if (c == BEAUTY && !linear) v *= alpha;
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
    ExrFileStream stream(out);
    {
        Imf::OutputFile file(stream, header, 1);
        file.setFrameBuffer(slices);
        file.writePixels(H);
    }
    stream.finish();
}
