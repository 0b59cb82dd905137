#include "scene/lights/PreciseSampler.h"

#include <utility>

#include "utils/MathConstants.h"

PreciseSampler::PreciseSampler(std::unique_ptr<EnviroTable> tabulated)
    : table(std::move(tabulated)) {
    const int w = table->width(), h = table->height();
    texelsPerSphere = float(w) * float(h) * INV_FOUR_PI;
    rows.resize(std::size_t(h));
    std::vector<float> weights(static_cast<std::size_t>(w));
    std::vector<float> totals(static_cast<std::size_t>(h));
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) weights[std::size_t(i)] = table->texel(i, j).average();
        rows[std::size_t(j)].build(weights.data(), w);
        totals[std::size_t(j)] = rows[std::size_t(j)].total();
    }
    marginal.build(totals.data(), h);
}

Dir PreciseSampler::sample(const Vector2& u, float& pdf) const {
    float v, w;
    const int j = marginal.sample(u.y, v);
    const int i = rows[std::size_t(j)].sample(u.x, w);
    pdf = texelPdf(i, j);
    return table->direction(i, j, Vector2(w, v));
}

float PreciseSampler::pdf(const Dir& d) const {
    const Pixel cell = table->cellOf(d);
    return texelPdf(cell.x, cell.y);
}
