#include "scene/lights/EnviroTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "misc/multithreading/ParallelFor.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/maps/EnvironmentMap.h"
#include "utils/MathConstants.h"

namespace {

// Most lookups per texel and axis: a 64k-wide map would otherwise ask for thousands per texel
// of the polar rows.
constexpr int MAX_LOOKUPS = 64;

float azimuth(const Dir& d) {
    float phi = std::atan2(d.y, d.x);
    if (phi < 0.f) phi += TWO_PI;
    return phi;
}

}  // namespace

Pixel EnviroTable::sizeFor(int resolution) {
    const float r = float(std::max(resolution, 1));
    return Pixel(std::max(1, int(r * 1.41f)), std::max(1, int(r * 0.7092199f)));
}

double EnviroTable::bytesFor(Pixel size) {
    // The texel, and the sampler's per-texel cumulative entry and patch index.
    return double(size.x) * double(size.y) * double(sizeof(XYZ) + 2 * sizeof(float));
}

EnviroTable::EnviroTable(const ColorOrMap<XYZ>& environment, int resolution)
    : environment(environment),
      image(environment.hasMap() ? dynamic_cast<const EnvironmentMap*>(environment.map) : nullptr) {
    const Pixel size = sizeFor(resolution);
    const int w = size.x, h = size.y;
    texels.resize(w, h);
    const Pixel grid = environment.hasMap() ? environment.map->texelGrid() : Pixel(0, 0);
    // Lookups per texel across: enough that neighbouring ones are at most one map texel apart,
    // so every map texel lies under the bilinear support of one of them.
    const int across = grid.x > 0 ? std::clamp((grid.x + w - 1) / w, 1, MAX_LOOKUPS) : 2;
    std::vector<float> rowMeans(std::size_t(h), 0.f);
    parallelFor(h, 8, [&](std::int64_t row) {
        const int j = int(row);
        const float zTop = 1.f - 2.f * float(j) / float(h);
        const float zBottom = 1.f - 2.f * float(j + 1) / float(h);
        // Map rows are equally spaced in the polar angle; rows of the table near the poles
        // span many of them.
        int down = 2;
        if (grid.y > 0) {
            const float span =
                std::acos(std::clamp(zBottom, -1.f, 1.f)) - std::acos(std::clamp(zTop, -1.f, 1.f));
            down = std::clamp(int(std::ceil(span * INV_PI * float(grid.y))), 1, MAX_LOOKUPS);
        }
        Rarazo::ShadeContext ctx;
        const float weight = 1.f / float(across * down);
        // An image is read at its own coordinates, which are linear in the table's azimuth and
        // depend on the height alone through the polar angle: no trigonometry per lookup.
        float imageV[MAX_LOOKUPS];
        for (int b = 0; b < down && image; ++b) {
            const float z = 1.f - 2.f * (float(j) + (float(b) + 0.5f) / float(down)) / float(h);
            imageV[b] = std::min(std::acos(std::clamp(z, -1.f, 1.f)) * INV_PI, 0x1.fffffep-1f);
        }
        const float turn = image ? image->rotationRadians() * INV_TWO_PI : 0.f;
        double sum = 0.0;
        for (int i = 0; i < w; ++i) {
            XYZ total = XYZ::BLACK;
            for (int a = 0; a < across; ++a) {
                const float x = (float(i) + (float(a) + 0.5f) / float(across)) / float(w);
                // EnvironmentMap::coordinates: u = 3/4 - (phi - rotation) / (2 pi).
                float imageU = 0.75f - x + turn;
                imageU -= std::floor(imageU);
                if (!(imageU < 1.f)) imageU = 0.f;
                for (int b = 0; b < down; ++b) {
                    if (image) {
                        total += image->radianceAt(Vector2(imageU, imageV[b]));
                    } else {
                        ctx.d = direction(i, j,
                                          Vector2((float(a) + 0.5f) / float(across),
                                                  (float(b) + 0.5f) / float(down)));
                        total += environment.eval(ctx);
                    }
                }
            }
            // The image's share of the blend, and the constant's once per lookup.
            if (image) {
                total = fmadd(total, XYZ(environment.amount),
                              environment.premul * float(across * down));
            }
            const XYZ mean = total * weight;
            texels(i, j) = mean;
            sum += double(mean.average());
        }
        rowMeans[std::size_t(j)] = float(sum / double(w));
    });
    double sum = 0.0;
    for (const float m : rowMeans) sum += double(m);
    meanRadiance = float(sum / double(h));
}

Pixel EnviroTable::cellOf(const Dir& d) const {
    const int w = width(), h = height();
    const int i = std::clamp(int(azimuth(d) * INV_TWO_PI * float(w)), 0, w - 1);
    const int j = std::clamp(int((1.f - d.z) * 0.5f * float(h)), 0, h - 1);
    return Pixel(i, j);
}

Dir EnviroTable::direction(int i, int j, const Vector2& u) const {
    const float phi = TWO_PI * (float(i) + u.x) / float(width());
    const float z = std::clamp(1.f - 2.f * (float(j) + u.y) / float(height()), -1.f, 1.f);
    const float s = std::sqrt(std::max(0.f, 1.f - z * z));
    return Dir(s * std::cos(phi), s * std::sin(phi), z);
}

XYZ EnviroTable::radiance(const Dir& d) const {
    if (image) return fmadd(image->radiance(d), XYZ(environment.amount), environment.premul);
    return tableLookup(d);
}

XYZ EnviroTable::tableLookup(const Dir& d) const {
    const float x = azimuth(d) * INV_TWO_PI * float(width()) - 0.5f;
    const float y = (1.f - d.z) * 0.5f * float(height()) - 0.5f;
    return EnvironmentMap::sphereBilinear(texels, x, y);
}
