#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "structs/colors/XYZ.h"
#include "utils/adt/Bitmap.h"
#include "utils/adt/Stack.h"

namespace Abstract {
class Map;
}

/// Loads the images a scene's textures name and makes maps of them, one per file and use, so that
/// materials sharing a texture share its pixels.
///
/// Formats: OpenEXR (recognised by its magic number, read through the OpenEXR library, linear
/// RGB), Radiance HDR (linear), and PNG, JPEG, TGA and BMP through stb_image. 8- and 16-bit PNG,
/// JPEG and TGA pixels are sRGB-encoded and are decoded to linear; BMP files are taken as linear,
/// because that is how the engine's material export writes them (BMP carries no transfer curve,
/// so the writer's convention decides). Every colour becomes XYZ through the linear-sRGB
/// primaries. Bitmaps are x-major with y = 0 the top row of the image.
class TextureCache {
public:
    /// What a map takes from its image.
    enum class Channel {
        COLOR,  ///< the RGB colour
        ALPHA,  ///< the alpha channel as grey; the grey level of the colour when there is none
    };

    /// The image could be opened but not decoded.
    class DecodeError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    /// New maps are pushed onto `owner`, which owns them from then on (the scene's map list).
    explicit TextureCache(Rarazo::Stack<Abstract::Map*, int>& owner) : owner(owner) {}
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    /// A TextureMap of the image's colour (or alpha), mapping channel 0.
    Abstract::Map* textureMap(const std::string& path, Channel channel = Channel::COLOR);
    /// A BumpMap of the image's grey levels as heights in scene units times `scale`.
    Abstract::Map* bumpMap(const std::string& path, float scale);

    /// The image at `path` as linear colours. Throws Exception::FileAccess naming the file when
    /// it cannot be opened, DecodeError (with the decoder's reason) when it is not a readable
    /// image.
    static Rarazo::Bitmap<XYZ> load(const std::string& path, Channel channel);
    /// The same with a memory budget of `budgetBytes` instead of the machine's physical memory
    /// (memoryBudgetBytes): an image whose header declares more pixels than the budget holds is
    /// refused with DecodeError before it is decoded.
    static Rarazo::Bitmap<XYZ> load(const std::string& path, Channel channel, double budgetBytes);

    /// The files maps were made of, each once (canonical where the file system gives it).
    std::vector<std::string> files() const;

private:
    /// File (as canonical as the file system gives it), use (a Channel, or BUMP), and the bump
    /// scale (0 for texture maps).
    using Key = std::tuple<std::string, int, float>;
    static constexpr int BUMP = -1;
    Abstract::Map* find(const Key& key) const;

    Rarazo::Stack<Abstract::Map*, int>& owner;
    std::map<Key, Abstract::Map*> maps;
};
