#include "scene/materials/NonShadedMtl.h"

#include "misc/io/ExactLine.h"
#include "misc/io/FileWriter.h"
#include "misc/io/ImageFiles.h"
#include "scene/materials/ShadeContext.h"
#include "scene/materials/bsdf/NoBsdf.h"
#include "structs/colors/ColorTransform.h"

NonShadedMtl::NonShadedMtl(unsigned id, const ColorOrMap<XYZ>& color,
                           const ColorOrMap<XYZ>& opacity, bool flagA, bool flagB, bool flagC,
                           bool flagD, bool flagE, bool noAlpha)
    : Material(id), color(color), alphaContribution(noAlpha ? 0.f : 1.f) {
    hasCustomShade = true;
    visibilityMask = int(flagA) | int(flagB) << 1 | int(flagD) << 2 | int(flagC) << 3 |
                     int(flagE) << 4;
    this->opacity = opacity;
    setBsdf(std::make_unique<NoBsdf>());
}

void NonShadedMtl::customShade(const Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const {
    result.emission += color.eval(ctx);
    result.transparency += alphaContribution;
}

Abstract::Map* NonShadedMtl::getMap(int index) const {
    if (index >= 5) return color.map;
    return Material::getMap(index);
}

void NonShadedMtl::exportMtl(const std::string& path, FileWriter& out) const {
    out << "#RARAZO NonShadedMtl ";
    for (int bit : {0, 1, 3, 2, 4}) out << ((visibilityMask >> bit & 1) ? '1' : '0');
    out << EOL;
    const Rgb rgb = xyzToRgb(color.value);
    out << "Ke ";
    out.exact(rgb.r, rgb.g, rgb.b) << EOL;
    if (color.map) {
        Rarazo::Bitmap<XYZ> pixels;
        color.map->getBitmap(pixels);
        const std::size_t slash = path.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const std::string name = "material_" + std::to_string(id) + "_Ke.exr";
        saveExr(pixels, dir + name);
        out << "map_Ke " << name << EOL;
    }
    ExactLine::color(out, "emission", color.value);
    const XYZ& o = opacity.value;
    if (o.x != 1.f || o.y != 1.f || o.z != 1.f) {
        const Rgb rgb = xyzToRgb(o);
        out << "#RARAZO opacity ";
        out.exact(rgb.r, rgb.g, rgb.b) << EOL;
        ExactLine::color(out, "opacity", o);
    }
}
