#include "scene/lights/TexturedSunSampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/lights/SunSampler.h"
#include "utils/MathConstants.h"
#include "utils/Warps.h"

TexturedSunSampler::TexturedSunSampler(const Dir& direction, float halfAngle,
                                       const Rarazo::Bitmap<XYZ>& texture)
    : w(normalize(direction)),
      size(std::clamp(halfAngle, SunSampler::MIN_HALF_ANGLE, SunSampler::MAX_HALF_ANGLE)),
      texels(texture) {
    Warps::frameAbout(w, u, v);
    const int tw = texels.width(), th = texels.height();
    std::vector<float> weights(texels.count(), 0.f);
    const float texelArea = 4.f / (float(tw) * float(th));
    double power = 0.0;
    for (int i = 0; i < tw; ++i) {
        for (int j = 0; j < th; ++j) {
            const float a = 2.f * (float(i) + 0.5f) / float(tw) - 1.f;
            const float b = 2.f * (float(j) + 0.5f) / float(th) - 1.f;
            const float rho = std::sqrt(a * a + b * b);
            if (rho >= 1.f) continue;
            const float value = std::max(0.f, texels(i, j).average());
            const float weight = value * jacobian(rho);
            weights[std::size_t(i) * std::size_t(th) + std::size_t(j)] = weight;
            power += double(weight) * double(texelArea);
        }
    }
    texelChoice.build(weights.data(), int(weights.size()));
    mean = float(power * INV_FOUR_PI);
}

float TexturedSunSampler::jacobian(float rho) const {
    // s sin(rho s) / rho, with its limit s^2 at the centre.
    if (rho < 1e-6f) return size * size;
    return size * std::sin(rho * size) / rho;
}

Dir TexturedSunSampler::sample(const Vector2& r, float& pdf) const {
    const int tw = texels.width(), th = texels.height();
    if (tw == 0 || th == 0 || !(texelChoice.total() > 0.f)) {
        pdf = 0.f;
        return w;
    }
    float x;
    const int k = texelChoice.sample(r.x, x);
    const int i = k / th, j = k % th;
    const float a = 2.f * (float(i) + x) / float(tw) - 1.f;
    const float b = 2.f * (float(j) + r.y) / float(th) - 1.f;
    const float rho = std::sqrt(a * a + b * b);
    // The disk's edge crosses the outer texels: their parts beyond it carry no light.
    if (!(rho < 1.f)) {
        pdf = 0.f;
        return w;
    }
    pdf = texelChoice.probability(k) * (float(tw) * float(th) * 0.25f) / jacobian(rho);
    const float theta = rho * size;
    const float st = std::sin(theta);
    const Dir across = rho > 0.f ? (u * a + v * b) * (1.f / rho) : u;
    return normalize(across * st + w * std::cos(theta));
}

bool TexturedSunSampler::diskCoordinates(const Dir& d, Vector2& ab) const {
    // The angle from the centre through atan2, accurate for the disk's small angles.
    const float x = dot(d, u), y = dot(d, v);
    const float across = std::sqrt(x * x + y * y);
    const float theta = std::atan2(across, dot(d, w));
    const float rho = theta / size;
    if (!(rho < 1.f)) return false;
    ab = across > 0.f ? Vector2(x * rho / across, y * rho / across) : Vector2(0.f, 0.f);
    return true;
}

int TexturedSunSampler::texelOf(const Vector2& ab) const {
    const int tw = texels.width(), th = texels.height();
    const int i = std::clamp(int((ab.x + 1.f) * 0.5f * float(tw)), 0, tw - 1);
    const int j = std::clamp(int((ab.y + 1.f) * 0.5f * float(th)), 0, th - 1);
    return i * th + j;
}

float TexturedSunSampler::pdf(const Dir& d) const {
    Vector2 ab;
    if (texels.count() == 0 || !diskCoordinates(d, ab)) return 0.f;
    const float rho = std::sqrt(ab.x * ab.x + ab.y * ab.y);
    const int k = texelOf(ab);
    return texelChoice.probability(k) * (float(texels.width()) * float(texels.height()) * 0.25f) /
           jacobian(rho);
}

XYZ TexturedSunSampler::radiance(const Dir& d) const {
    Vector2 ab;
    if (texels.count() == 0 || !diskCoordinates(d, ab)) return XYZ::BLACK;
    const int k = texelOf(ab);
    const int th = texels.height();
    // Texels the sampler never draws (centres off the disk) give no light either, so that every
    // direction with light has a density.
    if (!(texelChoice.probability(k) > 0.f)) return XYZ::BLACK;
    return texels(k / th, k % th);
}
