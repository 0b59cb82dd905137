#include "components/cameras/LensModels.h"

#include <algorithm>
#include <cmath>

#include "utils/FastMath.h"
#include "utils/Warps.h"
#include "utils/MathConstants.h"

Pos CircleDof::lensPoint(const Vector2& sample, float time, const Pos&) const {
    const Vector2 disk = Warps::concentricDisk(sample);
    return frame.at(time) * Pos(disk.x, disk.y, 0.f);
}

namespace {

// The frame turned by `angle` about its w axis: columns v and u rotated in their plane.
AffineTm rotated(const AffineTm& frame, float angle) {
    float s, c;
    FastMath::sincos(angle, s, c);
    const AffineTm rotation(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0);
    return frame * rotation;
}

}  // namespace

BokehDof::BokehDof(const CameraData& data, const LensFrame& frame)
    : blades(std::max(data.bokehBlades, 3)) {
    const float step = TWO_PI / float(blades);
    float s, c;
    FastMath::sincos(step, s, c);
    k0 = Vector2(1.f, 0.f);
    k1 = Vector2(c, s);
    bladeFrames.resize(std::size_t(blades));
    for (int b = 0; b < blades; ++b) {
        LensFrame& f = bladeFrames[std::size_t(b)];
        f.value = rotated(frame.value, step * float(b));
        for (int i = 0; i < frame.count(); ++i) f.samples.push(rotated(frame.samples[i], step * b));
    }
}

Pos BokehDof::lensPoint(const Vector2& sample, float time, const Pos&) const {
    const float scaled = float(blades) * sample.x;
    const int blade = std::min(int(scaled), blades - 1);
    // Uniform point in a triangle (Osada et al. 2002): with s = sqrt(f), weights (1 - s) on K1,
    // s v on K0 and s (1 - v) on the centre.
    const float s = std::sqrt(std::clamp(scaled - float(blade), 0.f, 1.f));
    const Vector2 p = k1 * (1.f - s) + k0 * (s * sample.y);
    return bladeFrames[std::size_t(blade)].at(time) * Pos(p.x, p.y, 0.f);
}

ImgBokehDof::ImgBokehDof(const CameraData& data, const LensFrame& frame) : frame(frame) {
    const Rarazo::Bitmap<Rgb>& image = data.bokehImage;
    const int w = image.width(), h = image.height();
    std::vector<char> consumed(std::size_t(w) * std::size_t(h), 0);
    auto used = [&](int x, int y) -> char& {
        return consumed[std::size_t(y) * w + std::size_t(x)];
    };
    auto close = [](const Rgb& a, const Rgb& b) {
        return std::abs(a.r - b.r) <= COLOR_TOLERANCE && std::abs(a.g - b.g) <= COLOR_TOLERANCE &&
               std::abs(a.b - b.b) <= COLOR_TOLERANCE;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (used(x, y)) continue;
            const Rgb seed = image(x, y);
            int x1 = x + 1;
            while (x1 < w && !used(x1, y) && close(image(x1, y), seed)) ++x1;
            int y1 = y + 1;
            for (; y1 < h; ++y1) {
                bool rowFits = true;
                for (int xi = x; xi < x1 && rowFits; ++xi) {
                    rowFits = !used(xi, y1) && close(image(xi, y1), seed);
                }
                if (!rowFits) break;
            }
            Rgb sum = Rgb::BLACK;
            for (int yi = y; yi < y1; ++yi) {
                for (int xi = x; xi < x1; ++xi) {
                    used(xi, yi) = 1;
                    sum += image(xi, yi);
                }
            }
            const float area = float((x1 - x) * (y1 - y));
            const Rgb mean = sum / area;
            if (mean.isBlack()) continue;
            const Vector2 lo(float(x) / float(w), float(y) / float(h));
            const Vector2 hi(float(x1) / float(w), float(y1) / float(h));
            records.push_back({lo, hi, mean});
            // Brightness times the rectangle's share of the unit square.
            totalWeight += mean.average() * (hi.x - lo.x) * (hi.y - lo.y);
            cumulative.push_back(totalWeight);
        }
    }
    if (records.empty() || !(totalWeight > 0.f)) {
        records.assign(1, {Vector2(0.f, 0.f), Vector2(1.f, 1.f), Rgb::WHITE});
        totalWeight = 1.f;
        cumulative.assign(1, 1.f);
    }
}

Pos ImgBokehDof::lensPoint(const Vector2& sample, float time, const Pos&) const {
    // Pick a record by u against the cumulative weights and reuse u's position inside the
    // record's interval as the horizontal coordinate, keeping the sample stratified.
    const float target = sample.x * totalWeight;
    const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), target);
    const std::size_t i =
        std::min<std::size_t>(std::size_t(it - cumulative.begin()), records.size() - 1);
    const float start = i == 0 ? 0.f : cumulative[i - 1];
    const float width = cumulative[i] - start;
    const float u = width > 0.f ? std::clamp((target - start) / width, 0.f, 1.f) : 0.5f;
    const Record& r = records[i];
    const float x = r.min.x + u * (r.max.x - r.min.x);
    const float y = r.min.y + sample.y * (r.max.y - r.min.y);
    // Normalised image coordinates to the unit aperture square [-1, 1]^2.
    return frame.at(time) * Pos(2.f * x - 1.f, 2.f * y - 1.f, 0.f);
}
