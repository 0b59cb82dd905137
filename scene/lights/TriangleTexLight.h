#pragma once

#include "scene/lights/TriangleLight.h"
#include "utils/adt/Bitmap.h"
#include "utils/adt/Stack.h"

/// A triangle light whose emission varies over the surface: the material's emission (times its
/// opacity) baked into an n x n texture.
///
/// Texel layout: the unit square maps onto the triangle by Warps::squareToTriangle, which
/// keeps areas, so every texel covers area / n^2 of the triangle. Texel (i, j) spans
/// [i / n, (i + 1) / n] x [j / n, (j + 1) / n] of the square and holds the mean of the emission at
/// 2 x 2 points of it (a box filter). Sampling picks a texel with probability proportional to its
/// mean colour and a uniform point inside it, so the area density is
///     pdf_area = (w_texel / sum w) n^2 / area,
/// and black texels are never drawn. Radiance, getRadiance and getEmissionAt read the texture,
/// with the same directional profile as TriangleLight; `color` holds the mean texel colour, so
/// power and contribution estimates are those of a uniform light of that colour.
class TriangleTexLight : public TriangleLight {
public:
    static constexpr int MIN_RESOLUTION = 2;
    static constexpr int MAX_RESOLUTION = 100;

    /// The texture resolution for the setting `lights.texturedResolution` and the triangle's
    /// size factor `size`: clamp((int)(resolution * size + 0.5), 2, 100).
    static int resolutionFor(float resolution, float size);

    /// Bakes `emission` (a callable from a point of the unit square to an XYZ) into an n x n
    /// texture by the layout above; negative components are clamped to zero.
    template <class F>
    static Rarazo::Bitmap<XYZ> bake(int n, F emission) {
        Rarazo::Bitmap<XYZ> texture(n, n);
        const float cell = 1.f / float(n);
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                XYZ sum = XYZ::BLACK;
                for (int s = 0; s < 4; ++s) {
                    const float x = (float(i) + 0.25f + 0.5f * float(s & 1)) * cell;
                    const float y = (float(j) + 0.25f + 0.5f * float(s >> 1)) * cell;
                    sum += emission(Vector2(x, y));
                }
                texture(i, j) = max(sum * 0.25f, XYZ::BLACK);
            }
        }
        return texture;
    }

    /// `texture` square, at least 1 x 1, laid out as above; `vertices` as for TriangleLight.
    TriangleTexLight(int samplingMethod, float directionality,
                     const Rarazo::Animated<Pos> (&vertices)[3], Rarazo::Bitmap<XYZ> texture);

    /// As TriangleLight, the origin drawn by texel power (area pdf of that texel).
    void emitPhoton(float time, Vector2 uPosition, Vector2 uDirection,
                    EmittedPhoton& out) const override;
    /// The texel's radiance towards `wo`; `areaPdf` the texel's area density.
    XYZ getEmissionAt(float time, const HitGeometry& hit, const Dir& wo,
                      float& areaPdf) const override;
    float emissionDirectionPdf(float time, const HitGeometry& hit, const Dir& wo) const override;
    LightRadiance getRadiance(float time, const Pos& p, const Dir& d) const override;
    void sampleIllumination(float time, const Pos& p, const Vector2* u, int n, LightSample* out,
                            Pos* points) const override;

    int resolution() const { return texture.width(); }

    Rarazo::Bitmap<XYZ> texture;

private:
    /// Texel index (i + n j, the order of `weights`) of a point of the unit square.
    int texelOf(const Vector2& square) const;
    /// Texel drawn by `u.x` in proportion to its weight, and a uniform point of the unit square
    /// inside it (`u.x` reused after rescaling within the texel's share, `u.y` as it is).
    int drawTexel(const Vector2& u, Vector2& square) const;
    const XYZ& texelColor(int texel) const {
        return texture(texel % texture.width(), texel / texture.width());
    }
    /// Area density of points in texel `texel` for a triangle of area `area`.
    float texelAreaPdf(int texel, float area) const { return weights[texel] * densityScale / area; }

    Rarazo::Stack<float, int> weights;  ///< mean colour per texel, clamped at 0
    Rarazo::Stack<float, int> cdf;      ///< running sums of `weights`
    float totalWeight = 0.f;
    int lastDrawable = 0;      ///< the last texel of positive weight
    float densityScale = 0.f;  ///< n^2 / totalWeight
};
