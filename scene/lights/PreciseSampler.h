#pragma once

#include <memory>
#include <vector>

#include "scene/lights/EnviroTable.h"
#include "utils/Distribution1D.h"

/// Directions drawn texel by texel from the tabulated environment: a row by the marginal
/// distribution of the row totals, then a texel by that row's own distribution, then a direction
/// uniform inside the texel. Texels have equal solid angle, so the density of a direction is
/// P(texel) W H / (4 pi), which is (T.x + T.y + T.z) / 3 / (4 pi a) for texel value T and mean
/// radiance a.
class PreciseSampler {
public:
    static constexpr bool CONSTANT = false;

    explicit PreciseSampler(std::unique_ptr<EnviroTable> table);

    Dir sample(const Vector2& u, float& pdf) const;
    float pdf(const Dir& d) const;
    XYZ radiance(const Dir& d) const { return table->radiance(d); }
    float average() const { return table->average(); }

    const EnviroTable& tabulated() const { return *table; }

private:
    float texelPdf(int i, int j) const {
        return marginal.probability(j) * rows[std::size_t(j)].probability(i) * texelsPerSphere;
    }

    std::unique_ptr<EnviroTable> table;
    Distribution1D marginal;
    std::vector<Distribution1D> rows;
    float texelsPerSphere;  ///< W H / (4 pi): the solid-angle density of a texel's probability
};
