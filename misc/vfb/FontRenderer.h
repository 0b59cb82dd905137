#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/Object.h"
#include "structs/Pixel.h"
#include "utils/adt/Bitmap.h"

/// Rasterises one line of text into a float bitmap, for compositing a caption into an image:
/// black glyphs on a white cell, stored as brightness in [0, 1] (1 background, 0 full ink).
/// One instance may be shared between threads: drawing is serialised by its own lock.
class FontRenderer : public Polymorphic, private Noncopyable {
public:
    /// Loads the stamp font; throws Exception::FileAccess naming it when it cannot be read.
    FontRenderer();
    ~FontRenderer() override;

    /// Draws `text` with its top-left corner at `position` and returns the corner just past the
    /// drawn area. The area is the text's extent (advance width by line height), clipped to the
    /// target; nothing outside it is touched. An empty text draws nothing and returns `position`.
    Pixel render(const std::string& text, Rarazo::Bitmap<float>& target, Pixel position);

    /// Height of a line of text in pixels.
    int lineHeight() const;

private:
    struct Face;
    std::unique_ptr<Face> face;
    std::mutex lock;
};
