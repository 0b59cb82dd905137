#include "core/SessionStructures.h"

#include <memory>

#include "api/AbstractLogger.h"
#include "core/ComponentsFactory.h"
#include "core/Context.h"
#include "core/RenderSession.h"
#include "core/RivavoDizo.h"
#include "core/Stats.h"
#include "scene/geometry/AbstractAccStructure.h"
#include "scene/geometry/InstancesBvh.h"
#include "scene/geometry/NaiveStructureBuilder.h"
#include "scene/geometry/SahBvhBuilder.h"
#include "scene/geometry/primitives/Scene.h"

namespace {

void collectStatistics(const Scene& scene) {
    globalStats.assign(STAT_MATERIALS, std::uint64_t(scene.materialCount()));
    globalStats.assign(STAT_SCENE_COUNT_2, std::uint64_t(scene.groups.size()));
    globalStats.assign(STAT_SCENE_COUNT_7, std::uint64_t(scene.instances.size()));
    for (int i = 0; i < scene.groups.size(); ++i) {
        const SceneGeometryGroup& group = *scene.groups[i];
        const auto primitives = std::uint64_t(group.primitiveCount());
        const auto instances = std::uint64_t(scene.instanceCount(&group));
        globalStats.add(0, STAT_PRIMITIVES_INSTANCED, primitives * instances);
        globalStats.add(0, STAT_UNIQUE_PRIMITIVES, primitives);
        globalStats.add(0, STAT_GROUP_COUNT_9, std::uint64_t(group.vertices.size()));
        globalStats.add(0, STAT_GROUP_COUNT_10, std::uint64_t(group.normals.size()));
        globalStats.add(0, STAT_GROUP_COUNT_8, std::uint64_t(group.mapCoords.size()));
    }
}

// Several groups need the instance level to find each other; one group needs it too when it is
// placed anywhere but once, where it was modelled: rays must be carried into its local space.
bool needsInstanceLevel(const Scene& scene) {
    if (scene.groups.size() > 1) return true;
    if (scene.groups.size() == 0) return false;
    int placements = 0;
    for (int i = 0; i < scene.instances.size(); ++i) {
        const SceneInstance& instance = *scene.instances[i];
        if (instance.group != scene.groups[0]) continue;
        if (++placements > 1 || instance.isAnimated() || !(instance.tm == AffineTm::IDENTITY)) {
            return true;
        }
    }
    return false;
}

}  // namespace

BuildContext structureBuildContext(const Context& context) {
    BuildContext build;
    build.settings = context.settings;
    build.scene = context.scene;
    if (Abstract::Logger* logger = context.logger) {
        build.progress = [logger](float fraction) { logger->progress(fraction); };
    }
    build.abort = &context.abort;
    return build;
}

void watchAbort(const Scene& scene, const std::atomic<bool>* flag) {
    for (int g = 0; g < scene.groups.size(); ++g) {
        for (Abstract::Primitive* primitive : scene.groups[g]->primitives) {
            primitive->watchAbort(flag);
        }
    }
}

void buildSessionStructures(RivavoDizo& core) {
    Context& context = *core.context;
    RenderSession& session = *core.session;
    watchAbort(*context.scene, &context.abort);
    const BuildContext build = structureBuildContext(context);
    if (!context.accStructure) {
        const Scene& scene = *context.scene;
        std::unique_ptr<Abstract::StructureBuilder> builder =
            core.exportOnly
                ? std::make_unique<NaiveStructureBuilder>()
                : ComponentsFactory::createStructureBuilder(session, scene.firstGroupPrimitives());
        context.logger->setRenderPhase(PHASE_STRUCTURE_BUILDING);
        if (scene.groups.size() > 0) {
            std::unique_ptr<Abstract::AccStructure> structure(
                builder->build(build, *scene.groups[0]));
            if (context.aborted()) return;
            context.accStructure = structure.release();
        }
        builder.reset();
        collectStatistics(scene);

        if (!core.exportOnly && needsInstanceLevel(scene)) {
            SahBvhBuilder instanceBuilder;
            std::unique_ptr<InstancesBvh> instances(instanceBuilder.buildInstances(
                build, scene, context.accStructure, [&](const SceneGeometryGroup& group) {
                    return ComponentsFactory::createStructureBuilder(session,
                                                                     group.primitiveCount());
                }));
            if (!instances || context.aborted()) return;
            globalStats.assign(STAT_INSTANCES, std::uint64_t(instances->instanceCount()));
            context.instancesStructure = instances.release();
        }
    }
    session.accStructure = context.accStructure;
    const Scene& scene = *context.scene;
    for (int i = 0; i < scene.instances.size() && scene.groups.size() > 0; ++i) {
        if (scene.instances[i]->group == scene.groups[0]) {
            session.rootInstance = scene.instances[i];
            break;
        }
    }
    session.instancesStructure = context.instancesStructure;
}
