#pragma once

#include <string>

#include "components/renderPasses/FixedRenderPass.h"

/// The mapping coordinates (u, v, w) of one mapping channel at the hit, interpolated over the
/// primitive with the hit's barycentric weights. Primitives without mapping coordinates (and
/// groups that have none) show the barycentric weights themselves.
class UvwCoordinatesPass final
    : public HitValuePass<UvwCoordinatesPass, RenderChannel::RGB> {
public:
    static constexpr const char* CLASS_NAME = "UvwCoordinatesPass";

    UvwCoordinatesPass(const std::string& name, int mapChannel)
        : HitValuePass(name), mapChannel(mapChannel) {}

    /// "renderPass UvwCoordinatesPass <name> <channel>".
    void writeLine(FileWriter& out) const override;

    Rgb value(const Rarazo::ShadeContext& ctx) const;

    /// Offset added to each corner's mapping index; indices past the group's last mapping
    /// coordinate read the last one.
    int mapChannel;
};
