#include "python/RenderResult.h"

#include <memory>

#include "host/OutputPlan.h"
#include "misc/frameBuffer/FrameBuffer.h"

namespace py = pybind11;

RenderResult::RenderResult(std::unique_ptr<FrameBuffer> fb, std::vector<std::string> files)
    : inputs(std::move(files)), frameBuffer(std::move(fb)) {}

RenderResult::~RenderResult() = default;

int RenderResult::width() const { return frameBuffer->resolution.x; }

int RenderResult::height() const { return frameBuffer->resolution.y; }

std::vector<std::string> RenderResult::names() const {
    std::vector<std::string> all;
    for (int c = 0; c < frameBuffer->channels.size(); ++c) {
        all.push_back(c == FrameBuffer::BEAUTY  ? "beauty"
                      : c == FrameBuffer::ALPHA ? "alpha"
                                                : frameBuffer->channels[c].name);
    }
    return all;
}

int RenderResult::channelIndex(const std::string& name) const {
    const std::vector<std::string> all = names();
    for (std::size_t c = 0; c < all.size(); ++c) {
        if (all[c] == name) return int(c);
    }
    return -1;
}

py::array RenderResult::channel(const std::string& name) {
    const int c = channelIndex(name);
    if (c < 0) throw py::key_error(name);
    auto found = made.find(c);
    if (found == made.end()) found = made.emplace(c, makeArray(c)).first;
    return found->second;
}

py::array RenderResult::makeArray(int c) const {
    const FrameBuffer& fb = *frameBuffer;
    const std::size_t W = std::size_t(fb.resolution.x), H = std::size_t(fb.resolution.y);
    const std::size_t components = fb.channels[c].isRgb() ? 3 : 1;
    auto data = std::make_unique<float[]>(W * H * components);
    {
        // The frame buffer's rows run from the bottom of the picture, the array's from the top.
        py::gil_scoped_release release;
        for (std::size_t y = 0; y < H; ++y) {
            float* row = data.get() + (H - 1 - y) * W * components;
            for (std::size_t x = 0; x < W; ++x) {
                const Rgb v = fb.linearValue(c, int(x), int(y));
                float* out = row + x * components;
                out[0] = v.r;
                if (components == 3) {
                    out[1] = v.g;
                    out[2] = v.b;
                }
            }
        }
    }
    float* raw = data.get();
    const py::capsule owner(raw, [](void* p) { delete[] static_cast<float*>(p); });
    data.release();
    const py::ssize_t h = py::ssize_t(H), w = py::ssize_t(W), k = py::ssize_t(components);
    if (c == FrameBuffer::ALPHA) return py::array_t<float>({h, w}, raw, owner);
    return py::array_t<float>({h, w, k}, raw, owner);
}

void RenderResult::saveExr(const std::string& path) const {
    OutputPlan plan;
    for (const std::string& input : inputs) plan.input(input);
    plan.output("path", path);
    plan.refuseClashes();
    py::gil_scoped_release release;
    frameBuffer->saveLinearExr(path);
}
