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

    /// The group the included files' own primitives go into, made on first use.
    SceneGeometryGroup& geometry() {
        if (!group) {
            group = staging.push(std::make_unique<SceneGeometryGroup>());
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

    /// A file that `#RARAZO instance` lines place: read once into a group of its own.
    struct InstancedFile {
        SceneGeometryGroup* group = nullptr;  ///< owned by `staging`
        /// Per primitive of `group`: the usage slot of its material name, -1 for none.
        std::vector<int> primitiveSlot;
    };

    /// One `#RARAZO instance` line: the file it places and its local-to-world transform, or,
    /// when it moves, its transforms spread evenly over the shutter interval (two or more).
    struct Placement {
        int file = 0;  ///< index into `instancedFiles`
        AffineTm tm = AffineTm::IDENTITY;
        std::vector<AffineTm> motion;
    };

    /// Where a statement was read, for errors found after its file is closed.
    struct Statement {
        std::string file;
        std::string text;
        unsigned line = 0;
    };

    Scene staging;
    /// The group of the primitives of the included files themselves (not of instanced files).
    SceneGeometryGroup* group = nullptr;
    /// Per primitive of `group`: the usage slot of its material name, -1 for none.
    std::vector<int> primitiveSlot;
    std::vector<std::string> slotNames;
    std::vector<std::string> slotWhere;
    std::unordered_map<std::string, int> slotByName;

    std::vector<InstancedFile> instancedFiles;
    /// Index into `instancedFiles` by the file's canonical path, so that each is read once.
    std::unordered_map<std::string, int> instancedByPath;
    std::vector<Placement> placements;
    /// The volume fractals and their lines: a fractal cannot emit light, which only the material
    /// assigned after all files are read tells.
    std::unordered_map<const Abstract::Primitive*, Statement> fractals;

    std::vector<MaterialRecord> materials;
    std::unordered_map<std::string, int> materialByName;
    std::set<std::string> mtlFilesRead;
    /// The scene file and the files its `include` lines name, in reading order.
    std::vector<std::string> filesIncluded;

    TextureCache textures;
    std::vector<std::unique_ptr<Abstract::RenderPass>> passes;
    std::vector<Portal> portals;
    std::vector<std::string> warnings;
};
