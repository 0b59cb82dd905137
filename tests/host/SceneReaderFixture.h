#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "api/PropertyDescriptor.h"
#include "core/Exception.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "scene/geometry/primitives/Scene.h"
#include "tests/misc/io/ScratchDir.h"

/// Files that a scene read must refuse, and where it must say the fault is.
struct BadInput {
    const char* name;
    std::map<std::string, std::string> files;  ///< the scene file is "s.scn"
    const char* failingFile;                   ///< the file the error names
    unsigned line;                             ///< 0: Exception::FileAccess
    const char* reason;                        ///< part of the message
};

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

    /// Reads `c`'s files into a fresh scene and checks the refusal: a FileAccess error naming
    /// the file, or an InputFormat error naming file, line and reason; nothing reaches the
    /// caller's scene or pass list.
    void expectRefused(const BadInput& c) {
        SCOPED_TRACE(c.name);
        ScratchDir files;
        for (const auto& [name, text] : c.files) files.write(name, text);
        Scene fresh;
        Rarazo::Stack<Abstract::RenderPass*, int> none;
        const std::string expected = files.path(c.failingFile);
        try {
            SceneReader::read(files.path("s.scn"), fresh, *settings, none);
            ADD_FAILURE() << "no error";
        } catch (const Exception::FileAccess& e) {
            EXPECT_EQ(c.line, 0u) << e.getMessage();
            EXPECT_EQ(e.filename, expected);
        } catch (const Exception::InputFormat& e) {
            EXPECT_NE(c.line, 0u) << e.getMessage();
            EXPECT_EQ(e.filename, expected);
            EXPECT_EQ(e.lineNumber, c.line);
            const std::string message = e.getMessage();
            EXPECT_NE(message.find("'" + expected + "', line " + std::to_string(c.line) + ":"),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        } catch (const Exception::Abstract& e) {
            ADD_FAILURE() << "not a located input error: " << e.getMessage();
        }
        EXPECT_EQ(fresh.groups.size() + fresh.materials.size() + fresh.maps.size() +
                      fresh.lights.size() + none.size(),
                  0);
    }

    /// The one geometry group the reader makes.
    const SceneGeometryGroup& group() const { return *scene.groups[0]; }

    ScratchDir dir;
    std::unique_ptr<SettingsStore> settings;
    Scene scene;
    Rarazo::Stack<Abstract::RenderPass*, int> passes;
};
