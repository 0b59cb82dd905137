#include "components/renderPasses/UvwCoordinatesPass.h"

#include <cstdint>

#include "scene/geometry/primitives/SceneGeometryGroup.h"

namespace {

// A corner index with every bit but the flag set: the primitive has no mapping coordinates.
constexpr std::uint32_t NO_MAPPING = 0x7FFFFFFFu;

}  // namespace

void UvwCoordinatesPass::writeLine(FileWriter& out) const {
    writeRenderPassLineStart(out, CLASS_NAME, name);
    out << ' ' << mapChannel << EOL;
}

Rgb UvwCoordinatesPass::value(const Rarazo::ShadeContext& ctx) const {
    const HitGeometry& hit = ctx.hit;
    const float w[3] = {hit.w0(), hit.w1(), hit.w2()};
    if ((hit.mapIndex[0] & NO_MAPPING) == NO_MAPPING || !ctx.group ||
        ctx.group->mapCoords.size() == 0) {
        return Rgb(w[0], w[1], w[2]);
    }
    const Rarazo::Stack<Pos, int>& coords = ctx.group->mapCoords;
    const std::int64_t last = coords.size() - 1;
    Pos uvw(0.f);
    for (int c = 0; c < 3; ++c) {
        // 64-bit sum: a large index plus the channel must not wrap around to a small one.
        std::int64_t index = std::int64_t(hit.mapIndex[c] & NO_MAPPING) + mapChannel;
        index = index < 0 ? 0 : (index > last ? last : index);
        uvw += coords[int(index)] * w[c];
    }
    return Rgb(uvw.x, uvw.y, uvw.z);
}
