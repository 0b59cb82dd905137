#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Object.h"
#include "scene/geometry/primitives/HitGeometry.h"
#include "scene/materials/ColorOrMap.h"
#include "structs/colors/XYZ.h"

class FileWriter;
class SceneGeometryGroup;

namespace Rarazo {
struct ShadeContext;
struct ShadeResult;
}  // namespace Rarazo

namespace Abstract {

class Bsdf;

/// How a material emits light; the numbers are the codes the light factory tests.
enum class EmissionType : int { NONE = 451, UNIFORM = 845, TEXTURED = 356 };

/// The surface description a primitive's material index selects: its BSDF, opacity, emission
/// and the visibility of the surface to the different kinds of rays. Built before rendering and
/// read-only afterwards; every operation is safe to call from all render threads at once.
class RARAZO_API Material : public Polymorphic, private Noncopyable {
public:
    /// Visibility bit of shadow rays: a surface with it clear casts no shadow.
    static constexpr int VISIBLE_TO_SHADOWS = 1 << 4;
    /// Number of extra colour slots (map indices after the opacity map).
    static constexpr int EXTRA_SLOTS = 4;

    struct ExtraSlot {
        ColorOrMap<XYZ> color;
        bool flag = false;
    };

    explicit Material(unsigned id);
    /// Destroys the BSDF.
    ~Material() override;

    virtual EmissionType emissionType() const { return EmissionType::NONE; }
    /// Shading by the material itself, for materials with `hasCustomShade`.
    virtual void customShade(const Rarazo::ShadeContext& ctx, Rarazo::ShadeResult& result) const;
    /// The shading normal at the hit of `ctx` (the hit's interpolated normal unless the material
    /// bends it). Reads the context's hit (world space, finalised), group, ray direction, time,
    /// session and thread index; called before the context's N is set.
    virtual Dir getShadingNormal(const Rarazo::ShadeContext& ctx) const;
    /// Writes this material's lines of an exported .mtl file at `path` (maps are saved beside it).
    virtual void exportMtl(const std::string& path, FileWriter& out) const = 0;
    virtual int baseMapsCount() const { return 5; }
    /// 0 the opacity map, 1..4 the maps of the extra slots.
    virtual Map* getMap(int index) const;
    virtual int subMaterialsCount() const { return 0; }
    virtual const Material* getSubMaterial(int index) const;

    /// Whether the surface blocks light for shadow rays at all.
    virtual bool castsShadows() const { return (visibilityMask & VISIBLE_TO_SHADOWS) != 0; }
    /// True when the opacity has no active map and all three channels are at least 0.999999: a
    /// shadow ray crossing it is fully blocked without evaluating it.
    virtual bool isOpaque() const;
    /// Opacity (per channel, 0 transparent to 1 opaque) at a finalised world-space hit of a
    /// primitive of `group` (the group supplies the mapping coordinates of maps; may be null).
    virtual XYZ getOpacity(const HitGeometry& hit, const SceneGeometryGroup* group) const;

    const Bsdf* getBsdf() const { return bsdf.get(); }

    bool hasCustomShade = false;
    std::int32_t visibilityMask = -1;
    bool secondFlag = false;
    ColorOrMap<XYZ> opacity{XYZ::BLACK};
    unsigned id = 0;

protected:
    /// Takes ownership of `b`, destroying a previous BSDF.
    void setBsdf(std::unique_ptr<Bsdf> b);

public:
    ExtraSlot extraSlots[EXTRA_SLOTS];

private:
    std::unique_ptr<Bsdf> bsdf;
};

}  // namespace Abstract
