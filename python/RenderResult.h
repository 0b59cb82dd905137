#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class FrameBuffer;

/// What a render gives back: the frame buffer's channels as NumPy arrays, and how the render
/// went. Owns the frame buffer, so that `saveExr` writes the file the command line writes.
///
/// Arrays are float32, rows from the top of the picture (as the EXR file stores them), values
/// the scene-linear running means of the frame buffer (no colour mapping, no stamp): the beauty
/// H x W x 3, the alpha H x W, a render pass H x W x 3 or H x W x 1. Each array is made on first
/// use from the frame buffer, into a buffer the array itself owns, and is the same object on every
/// later use.
class RenderResult {
public:
    RenderResult(std::unique_ptr<FrameBuffer> frameBuffer, std::vector<std::string> inputs);
    ~RenderResult();
    RenderResult(const RenderResult&) = delete;
    RenderResult& operator=(const RenderResult&) = delete;

    int width() const;
    int height() const;
    /// "beauty", "alpha", then the render passes' names, in the frame buffer's order.
    std::vector<std::string> names() const;
    /// The array of the channel named `name` (see `names`); throws pybind11::key_error for other
    /// names.
    pybind11::array channel(const std::string& name);

    /// Writes every channel to the multi-channel EXR file `path`, as `rarazo render` writes its
    /// output (FrameBuffer::saveLinearExr: through a temporary file renamed over `path` once
    /// complete). Refuses (Exception::IllegalSettings) a path that is one of the files the
    /// scene was read from.
    void saveExr(const std::string& path) const;

    /// The render stopped before its limit: the progress callback said so, or Ctrl-C.
    bool aborted = false;
    /// It was stopped by Ctrl-C (KeyboardInterrupt) or by a callback raising KeyboardInterrupt.
    bool interrupted = false;
    std::uint64_t completedPasses = 0;
    /// Seconds from the start of the rendering phase to its end.
    double seconds = 0.0;
    std::vector<std::string> log;
    /// The files the scene was read from.
    std::vector<std::string> inputs;

private:
    /// The frame-buffer channel of `name`, or -1.
    int channelIndex(const std::string& name) const;
    pybind11::array makeArray(int channel) const;

    std::unique_ptr<FrameBuffer> frameBuffer;
    std::map<int, pybind11::array> made;
};
