#include "scene/lights/FastSampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "utils/Distribution1D.h"
#include "utils/MathConstants.h"

namespace {

bool within(const XYZ& a, const XYZ& b, float t) {
    return std::fabs(a.x - b.x) <= t && std::fabs(a.y - b.y) <= t && std::fabs(a.z - b.z) <= t;
}

}  // namespace

FastSampler::FastSampler(std::unique_ptr<EnviroTable> tabulated, float threshold)
    : table(std::move(tabulated)) {
    const int w = table->width(), h = table->height();
    patchOf.assign(std::size_t(w) * std::size_t(h), -1);
    std::vector<bool> taken(std::size_t(w) * std::size_t(h), false);
    const auto at = [h](int i, int j) { return std::size_t(i) * std::size_t(h) + std::size_t(j); };
    std::vector<double> weights;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            if (taken[at(i, j)]) continue;
            const XYZ start = table->texel(i, j);
            int width = 1;
            while (i + width < w && !taken[at(i + width, j)] &&
                   within(table->texel(i + width, j), start, threshold)) {
                ++width;
            }
            int height = 1;
            for (; j + height < h; ++height) {
                bool fits = true;
                for (int k = 0; k < width && fits; ++k) {
                    fits = !taken[at(i + k, j + height)] &&
                           within(table->texel(i + k, j + height), start, threshold);
                }
                if (!fits) break;
            }
            XYZ sum = XYZ::BLACK;
            for (int k = 0; k < width; ++k) {
                for (int l = 0; l < height; ++l) {
                    sum += table->texel(i + k, j + l);
                    taken[at(i + k, j + l)] = true;
                }
            }
            const float count = float(width) * float(height);
            const XYZ mean = sum * (1.f / count);
            const float weight = mean.average() * count;
            if (!(weight > 0.f) || !std::isfinite(weight)) continue;
            const int index = int(patchList.size());
            patchList.push_back({i, j, width, height, mean});
            weights.push_back(double(weight));
            for (int k = 0; k < width; ++k) {
                for (int l = 0; l < height; ++l) patchOf[at(i + k, j + l)] = index;
            }
        }
    }
    const std::size_t n = patchList.size();
    double total = 0.0;
    for (const double weight : weights) total += weight;
    cdf.assign(n + 1, 0.f);
    density.assign(n, 0.f);
    double running = 0.0;
    const float texelsPerSphere = float(w) * float(h) * INV_FOUR_PI;
    for (std::size_t p = 0; p < n; ++p) {
        running += weights[p];
        cdf[p + 1] = p + 1 == n ? 1.f : float(running / total);
        const float count = float(patchList[p].width) * float(patchList[p].height);
        density[p] = (cdf[p + 1] - cdf[p]) / count * texelsPerSphere;
    }
    // One guide entry per patch (at least one): the binary search then covers a few entries.
    const std::size_t g = std::max<std::size_t>(n, 1);
    guide.assign(g + 1, 0);
    std::size_t p = 0;
    for (std::size_t k = 0; k <= g; ++k) {
        const float x = float(k) / float(g);
        while (p + 1 < n && cdf[p + 1] <= x) ++p;
        guide[k] = std::int32_t(p);
    }
}

Dir FastSampler::sample(const Vector2& u, float& pdf) const {
    const std::size_t n = patchList.size();
    if (n == 0) {
        pdf = 0.f;
        return Dir(0.f, 0.f, 1.f);
    }
    // The guide narrows the search to the patches whose interval meets [g / G, (g + 1) / G).
    const std::size_t g = guide.size() - 1;
    const std::size_t slot = std::min(std::size_t(u.x * float(g)), g - 1);
    std::size_t lo = std::size_t(guide[slot]), hi = std::min(std::size_t(guide[slot + 1]), n - 1);
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (cdf[mid + 1] > u.x) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    const Patch& patch = patchList[lo];
    const float lower = cdf[lo], upper = cdf[lo + 1];
    const float x = upper > lower ? std::clamp((u.x - lower) / (upper - lower), 0.f,
                                               Distribution1D::ONE_BELOW_ONE)
                                  : 0.f;
    pdf = density[lo];
    // Uniform in phi and z over the rectangle of texels.
    const float fi = x * float(patch.width), fj = u.y * float(patch.height);
    const int di = std::min(int(fi), patch.width - 1), dj = std::min(int(fj), patch.height - 1);
    return table->direction(patch.i + di, patch.j + dj, Vector2(fi - float(di), fj - float(dj)));
}

float FastSampler::pdf(const Dir& d) const {
    const Pixel cell = table->cellOf(d);
    const std::int32_t p =
        patchOf[std::size_t(cell.x) * std::size_t(table->height()) + std::size_t(cell.y)];
    return p < 0 ? 0.f : density[std::size_t(p)];
}
