#include "host/MtlReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/LineReader.h"
#include "host/SceneReadState.h"
#include "scene/materials/NonShadedMtl.h"
#include "scene/materials/bsdf/PhongLobe.h"
#include "structs/colors/ColorTransform.h"

namespace {

/// First line of the material files the engine exports. Their colours are the engine's own XYZ
/// values through the plain sRGB matrix, so reading them back inverts exactly that.
constexpr std::string_view EXPORT_HEADER = "# Rarazo scene -> mtl with extensions export";

bool isNumber(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float value;
    const auto [ptr, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && error == std::errc() && ptr == s.data() + s.size();
}

class MtlParser {
public:
    MtlParser(const std::string& path, SceneReadState& state)
        : reader(path, "mtl"), state(state) {}

    void run() {
        while (reader.next()) statement();
        finishBlock();
    }

private:
    LineReader reader;
    SceneReadState& state;
    MaterialRecord* current = nullptr;
    bool hasFresnel = false;
    float ni = 1.f;
    bool engineExport = false;
    std::set<std::string> warned;

    XYZ reflectance(const Rgb& c) const {
        return engineExport ? rgbToXyz(c) : reflectanceToXyz(c);
    }

    void warnOnce(const std::string& keyword, const std::string& text) {
        if (warned.insert(keyword).second) state.warnings.push_back(reader.where() + ": " + text);
    }

    MaterialRecord& material() {
        if (!current) reader.fail("statement before the first newmtl");
        return *current;
    }

    // "K r g b" or "K r" (grey).
    Rgb colorValue() const {
        if (reader.count() == 2) return Rgb(reader.number(1));
        reader.expectCount(4);
        return reader.color(1);
    }

    float scalarValue() const {
        reader.expectCount(2);
        return reader.number(1);
    }

    // The options of a map statement from token `first` on, then the file name.
    std::string mapFile(int first, float* bumpScale) {
        int i = first;
        while (i < reader.count() && reader.token(i).size() > 1 && reader.token(i)[0] == '-' &&
               !isNumber(reader.token(i))) {
            const std::string option(reader.token(i++));
            int minArgs = 1, maxArgs = 1;
            if (option == "-mm") {
                minArgs = maxArgs = 2;
            } else if (option == "-o" || option == "-s" || option == "-t") {
                maxArgs = 3;
            } else if (option != "-bm" && option != "-boost" && option != "-texres" &&
                       option != "-blendu" && option != "-blendv" && option != "-cc" &&
                       option != "-clamp" && option != "-imfchan" && option != "-type") {
                reader.fail("unknown map option '" + option + "'");
            }
            int args = 0;
            while (args < maxArgs && i + args < reader.count() &&
                   (args < minArgs || isNumber(reader.token(i + args)))) {
                ++args;
            }
            if (args < minArgs) reader.fail("missing value of map option '" + option + "'");
            if (option == "-bm" && bumpScale) {
                *bumpScale = reader.number(i);
            } else {
                warnOnce(option, "map option '" + option + "' is not supported; ignored");
            }
            i += args;
        }
        const std::string_view name = reader.rest(i);
        if (name.empty()) reader.fail("missing file name");
        return resolvePath(reader.path(), name);
    }

    Abstract::Map* textureMap(int first, TextureCache::Channel channel) {
        const std::string file = mapFile(first, nullptr);
        try {
            return state.textures.textureMap(file, channel);
        } catch (const TextureCache::DecodeError& e) {
            reader.fail("cannot decode image '" + file + "': " + e.what());
        }
    }

    static void setMap(ColorOrMap<XYZ>& target, Abstract::Map* map) {
        target.map = map;
        target.setAmount(1.f);
    }
    static void setMap(ColorOrMap<float>& target, Abstract::Map* map) {
        target.map = map;
        target.setAmount(1.f);
    }

    void newMaterial() {
        finishBlock();
        const std::string name(reader.rest(1));
        if (name.empty()) reader.fail("missing material name");
        const auto found = state.materialByName.find(name);
        if (found != state.materialByName.end()) {
            reader.fail("material '" + name + "' is already defined at " +
                        state.materials[std::size_t(found->second)].where);
        }
        state.materialByName[name] = int(state.materials.size());
        state.materials.push_back(MaterialRecord{});
        current = &state.materials.back();
        current->name = name;
        current->where = reader.where();
        hasFresnel = false;
        ni = 1.f;
    }

    // A plain file's reflection colour only shows with a Fresnel index above 1.
    void finishBlock() {
        if (!current) return;
        NativeMtlData& d = current->data;
        if (!hasFresnel && !d.reflect.isAbsent()) {
            d.reflectFresnel.setValue((ni > 1.f ? ni : MtlReader::DEFAULT_FRESNEL_IOR) - 1.f);
        }
        current = nullptr;
    }

    void statement() {
        const std::string_view keyword = reader.token(0);
        if (keyword == "#RARAZO") return extension();
        if (reader.lineNumber() == 1 && reader.text() == EXPORT_HEADER) engineExport = true;
        if (keyword.front() == '#') return;
        if (keyword == "newmtl") return newMaterial();
        NativeMtlData& d = material().data;
        if (keyword == "Kd") {
            d.diffuse.setValue(reflectance(colorValue()));
        } else if (keyword == "Ks") {
            d.reflect.setValue(reflectance(colorValue()));
        } else if (keyword == "Ke") {
            const Rgb ke = colorValue();
            reader.checkEmission(1, ke);
            d.emission.setValue(rgbToXyz(ke));
        } else if (keyword == "Ns") {
            d.reflectGlossiness.setValue(MtlReader::glossinessFromExponent(scalarValue()));
        } else if (keyword == "Ni") {
            ni = scalarValue();
            if (ni < 1.f) {
                warnOnce("Ni<1", "index of refraction " + std::string(reader.token(1)) +
                                     " below 1 taken as 1");
                ni = 1.f;
            }
            d.refractIor.setValue(ni - 1.f);
        } else if (keyword == "d" || keyword == "Tr") {
            int at = 1;
            if (reader.token(1) == "-halo") {
                warnOnce("-halo", "'d -halo' is not supported; taken as plain 'd'");
                at = 2;
            }
            reader.expectCount(at + 1);
            float opacity = std::clamp(reader.number(at), 0.f, 1.f);
            if (keyword == "Tr") opacity = 1.f - opacity;
            d.opacity.setValue(XYZ::WHITE * opacity);
        } else if (keyword == "map_Kd") {
            setMap(d.diffuse, textureMap(1, TextureCache::Channel::COLOR));
        } else if (keyword == "map_Ks") {
            setMap(d.reflect, textureMap(1, TextureCache::Channel::COLOR));
        } else if (keyword == "map_Ke") {
            setMap(d.emission, textureMap(1, TextureCache::Channel::COLOR));
        } else if (keyword == "map_Ns") {
            setMap(d.reflectGlossiness, textureMap(1, TextureCache::Channel::COLOR));
        } else if (keyword == "map_d") {
            setMap(d.opacity, textureMap(1, TextureCache::Channel::ALPHA));
        } else if (keyword == "map_bump" || keyword == "bump") {
            float scale = 1.f;
            const std::string file = mapFile(1, &scale);
            try {
                d.bumpMap = state.textures.bumpMap(file, scale);
            } catch (const TextureCache::DecodeError& e) {
                reader.fail("cannot decode image '" + file + "': " + e.what());
            }
        } else if (keyword == "Ka" || keyword == "illum" || keyword == "Tf" ||
                   keyword == "sharpness" || keyword == "map_Ka") {
            // Ambient colour, illumination model and transmission filter have no counterpart in
            // a physically based material.
        } else {
            warnOnce(std::string(keyword),
                     "statement '" + std::string(keyword) + "' is not supported; ignored");
        }
    }

    void extension() {
        const std::string_view name = reader.token(1);
        NativeMtlData& d = material().data;
        if (name == "NonShadedMtl") {
            reader.expectCount(3);
            const std::string_view digits = reader.token(2);
            if (digits.size() != 5 || digits.find_first_not_of("01") != std::string_view::npos) {
                reader.fail("expected five visibility digits (0 or 1)");
            }
            current->nonShaded = true;
            for (int i = 0; i < 5; ++i) current->nonShadedFlags[i] = digits[std::size_t(i)] == '1';
        } else if (name == "reflectFresnel") {
            reader.expectCount(3);
            d.reflectFresnel.setValue(reader.number(2) - 1.f);
            hasFresnel = true;
        } else if (name == "refract") {
            reader.expectCount(5);
            d.refract.setValue(reflectance(reader.color(2)));
        } else if (name == "translucency") {
            reader.expectCount(5);
            d.translucency.setValue(reflectance(reader.color(2)));
        } else if (name == "opacity") {
            reader.expectCount(5);
            d.opacity.setValue(reflectance(reader.color(2)));
        } else if (name == "attenuation") {
            reader.expectCount(5);
            d.attenuation = reflectance(reader.color(2));
        } else if (name == "refractGlossiness") {
            reader.expectCount(3);
            d.refractGlossiness.setValue(reader.number(2));
        } else if (name == "roundedCorners") {
            reader.expectCount(3);
            d.roundedCorners = reader.number(2);
        } else if (name == "twosidedGlass") {
            reader.expectCount(2);
            d.twosidedGlass = true;
        } else if (name == "map_translucency") {
            setMap(d.translucency, textureMap(2, TextureCache::Channel::COLOR));
        } else if (name == "map_refract") {
            setMap(d.refract, textureMap(2, TextureCache::Channel::COLOR));
        } else if (name == "brdfType") {
            reader.expectCount(3);
            const int type = reader.integer(2);
            if (type < NativeMtlData::PHONG || type > NativeMtlData::FAKE_WARD) {
                reader.fail("brdfType must be 0 (Phong), 1 (Ward), 2 (Ashikhmin) or 3 (fake Ward)");
            }
            d.brdfType = type;
        } else if (name == "anisotropy") {
            reader.expectCount(3);
            d.anisotropy.setValue(reader.number(2));
        } else if (name == "anisotropyRotation") {
            reader.expectCount(3);
            d.anisotropyRotation.setValue(reader.number(2));
        } else if (name == "directionality") {
            reader.expectCount(3);
            d.directionality = reader.number(2);
        } else if (name == "exact") {
            exact(d);
        } else if (name == "layered") {
            const std::string_view base = reader.rest(2);
            if (base.empty()) reader.fail("missing base material name");
            current->layeredBase = std::string(base);
            current->layeredFile = reader.path();
            current->layeredText = reader.text();
            current->layeredLine = reader.lineNumber();
        } else if (name == "layer") {
            if (current->layeredBase.empty()) {
                reader.fail("a layer needs a '#RARAZO layered' line before it");
            }
            if (reader.count() < 4) reader.fail("expected an amount and a material name");
            current->layers.push_back({std::string(reader.rest(3)), reader.number(2)});
        } else {
            reader.fail("unknown extension '" + std::string(name) + "'");
        }
    }

    // "#RARAZO exact NAME v..": the engine's own value of a parameter whose line above went
    // through RGB (colours, given as XYZ) or a formula.
    void exact(NativeMtlData& d) {
        const std::string_view name = reader.token(2);
        ColorOrMap<XYZ>* color = name == "diffuse"        ? &d.diffuse
                                 : name == "reflect"      ? &d.reflect
                                 : name == "emission"     ? &d.emission
                                 : name == "refract"      ? &d.refract
                                 : name == "translucency" ? &d.translucency
                                 : name == "opacity"      ? &d.opacity
                                                          : nullptr;
        if (color || name == "attenuation") {
            reader.expectCount(6);
            const Rgb v = reader.color(3);
            if (name == "emission") reader.checkEmission(3, v);
            const XYZ xyz(v.r, v.g, v.b);
            if (color) {
                color->setValue(xyz);
            } else {
                d.attenuation = xyz;
            }
            return;
        }
        ColorOrMap<float>* scalar = name == "reflectGlossiness" ? &d.reflectGlossiness
                                    : name == "refractIor"      ? &d.refractIor
                                    : name == "reflectFresnel"  ? &d.reflectFresnel
                                                                : nullptr;
        if (!scalar) reader.fail("unknown exact parameter '" + std::string(name) + "'");
        reader.expectCount(4);
        scalar->setValue(reader.number(3));
        if (scalar == &d.reflectFresnel) hasFresnel = true;
    }
};

std::string canonical(const std::string& path) {
    std::error_code error;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
    return error ? path : p.string();
}

}  // namespace

Abstract::Material* MaterialRecord::create(const Abstract::Settings& settings,
                                           unsigned id) const {
    if (!nonShaded) return data.createMtl(&settings, id);
    const bool* f = nonShadedFlags;
    return new NonShadedMtl(id, data.emission, data.opacity, f[0], f[1], f[2], f[3], f[4], false);
}

void MtlReader::read(const std::string& path, SceneReadState& state) {
    if (!state.mtlFilesRead.insert(canonical(path)).second) return;
    MtlParser(path, state).run();
}

float MtlReader::glossinessFromExponent(float exponent) {
    return PhongLobe::exponentToGlossiness(exponent);
}
