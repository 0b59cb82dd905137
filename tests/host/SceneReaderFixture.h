#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/PropertyDescriptor.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "scene/geometry/primitives/Scene.h"
#include "tests/misc/io/ScratchDir.h"

/// Scene files written into a scratch directory and read into a fresh scene.
class SceneReaderFixture : public ::testing::Test {
protected:
    SceneReaderFixture() {
        PropertyDescriptor::init();
        settings = std::make_unique<SettingsStore>();
    }
    ~SceneReaderFixture() override {
        for (Abstract::RenderPass* pass : passes) delete pass;
    }

    SceneReader::Result read(const std::string& scnPath) {
        return SceneReader::read(scnPath, scene, *settings, passes);
    }

    /// Writes `obj` (and `mtl` when not empty) beside a scene file that includes them, reads it.
    SceneReader::Result readObj(const std::string& obj, const std::string& mtl = "") {
        return readObj(scene, obj, mtl);
    }
    SceneReader::Result readObj(Scene& into, const std::string& obj, const std::string& mtl = "") {
        dir.write("t.obj", obj);
        std::string scn = "include obj t.obj\ncamera perspective origin 0 -5 0 target 0 0 0\n";
        if (!mtl.empty()) {
            dir.write("t.mtl", mtl);
            scn = "include mtl t.mtl\n" + scn;
        }
        return SceneReader::read(dir.write("t.scn", scn), into, *settings, passes);
    }

    /// The one geometry group the reader makes.
    const SceneGeometryGroup& group() const { return *scene.groups[0]; }

    ScratchDir dir;
    std::unique_ptr<SettingsStore> settings;
    Scene scene;
    Rarazo::Stack<Abstract::RenderPass*, int> passes;
};
