#pragma once

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "components/renderPasses/AbstractRenderPass.h"
#include "host/MtlReader.h"
#include "host/TextureCache.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/SceneGeometryGroup.h"

/// What the scene reader has gathered so far. Everything built is owned by `staging` (or
/// `passes`), so that an error anywhere leaves nothing behind; only a complete read hands it to
/// the caller's scene.
class SceneReadState {
public:
    struct Portal {
        Pos a, b, c;
    };

    SceneReadState() : textures(staging.maps) {}
    SceneReadState(const SceneReadState&) = delete;
    SceneReadState& operator=(const SceneReadState&) = delete;

    /// The one geometry group every file's primitives go into, made on first use.
    SceneGeometryGroup& geometry() {
        if (!group) {
            auto made = std::make_unique<SceneGeometryGroup>();
            staging.groups.push(made.get());
            group = made.release();
        }
        return *group;
    }

    /// The usage slot of a material name (as a "usemtl" statement names it), in first-use order.
    int materialSlot(const std::string& name, const std::string& where) {
        const auto found = slotByName.find(name);
        if (found != slotByName.end()) return found->second;
        slotNames.push_back(name);
        slotWhere.push_back(where);
        return slotByName[name] = int(slotNames.size()) - 1;
    }

    Scene staging;
    SceneGeometryGroup* group = nullptr;
    /// Per primitive of `group`: the usage slot of its material name, -1 for none.
    std::vector<int> primitiveSlot;
    std::vector<std::string> slotNames;
    std::vector<std::string> slotWhere;
    std::unordered_map<std::string, int> slotByName;

    std::vector<MaterialRecord> materials;
    std::unordered_map<std::string, int> materialByName;
    std::set<std::string> mtlFilesRead;

    TextureCache textures;
    std::vector<std::unique_ptr<Abstract::RenderPass>> passes;
    std::vector<Portal> portals;
    std::vector<std::string> warnings;
};
