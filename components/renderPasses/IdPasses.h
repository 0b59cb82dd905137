#pragma once

#include "components/renderPasses/FixedRenderPass.h"
#include "components/renderPasses/PassColors.h"

// Passes that paint every object of one kind in its own false colour (PassColors::idColor of its
// address), for selecting objects in a compositor. Unfiltered, not colour mapped; an escaped ray,
// or a hit without such an object, gives black.

/// The id colour of the object that the shading context's member `KEY` points to.
template <class Derived, class T, const T* Rarazo::ShadeContext::*KEY>
class IdPass : public HitValuePass<Derived, RenderChannel::RGB> {
public:
    explicit IdPass(std::string name)
        : HitValuePass<Derived, RenderChannel::RGB>(std::move(name)) {}
    Rgb value(const Rarazo::ShadeContext& ctx) const { return PassColors::idColor(ctx.*KEY); }
};

class PrimitiveIdPass final
    : public IdPass<PrimitiveIdPass, Abstract::Primitive, &Rarazo::ShadeContext::primitive> {
public:
    static constexpr const char* CLASS_NAME = "PrimitiveIdPass";
    using IdPass::IdPass;
};

class MaterialIdPass final
    : public IdPass<MaterialIdPass, Abstract::Material, &Rarazo::ShadeContext::material> {
public:
    static constexpr const char* CLASS_NAME = "MaterialIdPass";
    using IdPass::IdPass;
};

/// One colour per geometry group.
class ObjectIdPass final
    : public IdPass<ObjectIdPass, SceneGeometryGroup, &Rarazo::ShadeContext::group> {
public:
    static constexpr const char* CLASS_NAME = "ObjectIdPass";
    using IdPass::IdPass;
};

class InstanceIdPass final
    : public IdPass<InstanceIdPass, SceneInstance, &Rarazo::ShadeContext::instance> {
public:
    static constexpr const char* CLASS_NAME = "InstanceIdPass";
    using IdPass::IdPass;
};
