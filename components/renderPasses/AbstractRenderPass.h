#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/Object.h"
#include "structs/Vector2.h"

class FileWriter;
class FrameBuffer;

namespace Rarazo {
struct ShadeContext;
struct ShadeResult;
}  // namespace Rarazo

namespace Abstract {

/// An auxiliary image rendered beside the beauty (normals, depth, ids, lighting components...).
/// Owns one channel of the frame buffer; after every camera sample the renderer hands it the
/// primary vertex and its shading result. Holds no mutable state: accumulation runs on all
/// render threads at once.
class RenderPass : public Polymorphic, private Noncopyable {
public:
    /// `channelType` is RenderChannel::MONO or RenderChannel::RGB.
    RenderPass(std::string name, std::uint8_t channelType, bool filtered, bool colorMapped)
        : filtered(filtered), colorMapped(colorMapped), channelType(channelType),
          name(std::move(name)) {}

    /// Adds this sample's value at image position `position` (pixels) to the pass's channel.
    virtual void accumulatePass(Vector2 position, const Rarazo::ShadeContext& ctx,
                                const Rarazo::ShadeResult& result, FrameBuffer* fb) const = 0;
    /// Writes the pass as a scene-file line ("renderPass <class> <name> [parameters]").
    virtual void writeLine(FileWriter& out) const = 0;

    int channelIndex = -1;  ///< frame-buffer channel, assigned by FrameBuffer::initFb
    bool filtered;
    bool colorMapped;
    bool hasWeights = true;
    std::uint8_t channelType;
    std::string name;
};

}  // namespace Abstract
