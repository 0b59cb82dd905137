#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/PropertyIds.h"
#include "components/renderPasses/AbstractRenderPass.h"
#include "core/Context.h"
#include "core/RivavoDizo.h"
#include "host/SceneReader.h"
#include "host/SettingsStore.h"
#include "misc/io/ExactLine.h"
#include "misc/io/SceneExporter.h"
#include "scene/geometry/primitives/Scene.h"
#include "scene/geometry/primitives/Sphere.h"
#include "scene/geometry/primitives/Triangle.h"
#include "scene/lights/PointLight.h"
#include "scene/materials/LayeredMtl.h"
#include "scene/materials/NativeMtl.h"
#include "scene/materials/NonShadedMtl.h"
#include "structs/colors/ColorTransform.h"
#include "tests/misc/io/ScratchDir.h"
#include "tests/support/RecordingLogger.h"

// A scene read from files, exported and read again must come back value for value: the same
// materials, instances (with their motion), primitives, lights, sun, environment, portals and
// camera, every float bit for bit.

namespace {

const std::filesystem::path SCENES =
    std::filesystem::path(RARAZO_TEST_DATA).parent_path().parent_path() / "scenes";

/// Compares two scenes value for value, naming the first difference of every kind.
class SceneComparison {
public:
    SceneComparison(const Scene& a, const Scene& b) : a(a), b(b) {
        for (int i = 0; i < a.materials.size(); ++i) indexA[a.materials[i]] = i;
        for (int i = 0; i < b.materials.size(); ++i) indexB[b.materials[i]] = i;
    }

    void run() {
        materials();
        instances();
        lights();
        environment();
        camera();
    }

private:
    const Scene& a;
    const Scene& b;
    std::unordered_map<const Abstract::Material*, int> indexA, indexB;

    static void same(float x, float y, const std::string& what) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y))
            << what << ": " << x << " became " << y;
    }
    static void same(const XYZ& x, const XYZ& y, const std::string& what) {
        for (int c = 0; c < 3; ++c) same(x[c], y[c], what + "[" + std::to_string(c) + "]");
    }
    static void same(const Pos& x, const Pos& y, const std::string& what) {
        for (int c = 0; c < 3; ++c) same(x[c], y[c], what + "[" + std::to_string(c) + "]");
    }
    static void same(const Dir& x, const Dir& y, const std::string& what) {
        for (int c = 0; c < 3; ++c) same(x[c], y[c], what + "[" + std::to_string(c) + "]");
    }
    static void same(const AffineTm& x, const AffineTm& y, const std::string& what) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                same(x(r, c), y(r, c),
                     what + "(" + std::to_string(r) + "," + std::to_string(c) + ")");
            }
        }
    }

    void native(const NativeMtlData& x, const NativeMtlData& y, const std::string& m) {
        same(x.diffuse.value, y.diffuse.value, m + " diffuse");
        same(x.reflect.value, y.reflect.value, m + " reflect");
        same(x.refract.value, y.refract.value, m + " refract");
        same(x.translucency.value, y.translucency.value, m + " translucency");
        same(x.emission.value, y.emission.value, m + " emission");
        same(x.opacity.value, y.opacity.value, m + " opacity");
        same(x.attenuation, y.attenuation, m + " attenuation");
        same(x.refractGlossiness.value, y.refractGlossiness.value, m + " refractGlossiness");
        same(x.refractIor.value, y.refractIor.value, m + " refractIor");
        same(x.reflectGlossiness.value, y.reflectGlossiness.value, m + " reflectGlossiness");
        same(x.anisotropy.value, y.anisotropy.value, m + " anisotropy");
        same(x.anisotropyRotation.value, y.anisotropyRotation.value, m + " anisotropyRotation");
        same(x.reflectFresnel.value, y.reflectFresnel.value, m + " reflectFresnel");
        same(x.roundedCorners, y.roundedCorners, m + " roundedCorners");
        same(x.directionality, y.directionality, m + " directionality");
        EXPECT_EQ(x.brdfType, y.brdfType) << m << " brdfType";
        EXPECT_EQ(x.twosidedGlass, y.twosidedGlass) << m << " twosidedGlass";
    }

    void material(const Abstract::Material* x, const Abstract::Material* y, const std::string& m) {
        ASSERT_TRUE(x && y) << m;
        EXPECT_EQ(x->visibilityMask, y->visibilityMask) << m << " visibility";
        same(x->opacity.value, y->opacity.value, m + " opacity");
        if (const auto* n = dynamic_cast<const NativeMtl*>(x)) {
            const auto* other = dynamic_cast<const NativeMtl*>(y);
            ASSERT_TRUE(other) << m << " is no longer a NativeMtl";
            native(n->data, other->data, m);
        } else if (const auto* s = dynamic_cast<const NonShadedMtl*>(x)) {
            const auto* other = dynamic_cast<const NonShadedMtl*>(y);
            ASSERT_TRUE(other) << m << " is no longer a NonShadedMtl";
            same(s->color.value, other->color.value, m + " colour");
        } else if (const auto* l = dynamic_cast<const LayeredMtl*>(x)) {
            const auto* other = dynamic_cast<const LayeredMtl*>(y);
            ASSERT_TRUE(other) << m << " is no longer a LayeredMtl";
            EXPECT_EQ(indexA.at(l->base), indexB.at(other->base)) << m << " base";
            ASSERT_EQ(l->layers.size(), other->layers.size()) << m << " layers";
            for (int k = 0; k < l->layers.size(); ++k) {
                EXPECT_EQ(indexA.at(l->layers[k].material), indexB.at(other->layers[k].material))
                    << m << " layer " << k;
                same(l->layers[k].amount.value, other->layers[k].amount.value,
                     m + " layer amount " + std::to_string(k));
            }
        }
    }

    void materials() {
        ASSERT_EQ(a.materials.size(), b.materials.size());
        for (int i = 0; i < a.materials.size(); ++i) {
            material(a.materials[i], b.materials[i], "material " + std::to_string(i));
        }
    }

    // Triangles and analytic primitives each in their order (the export writes the faces first).
    void primitives(const SceneInstance& x, const SceneInstance& y, const std::string& what) {
        std::vector<const Abstract::Primitive*> tx, ty, sx, sy;
        for (const Abstract::Primitive* p : x.group->primitives) {
            (dynamic_cast<const Triangle*>(p) ? tx : sx).push_back(p);
        }
        for (const Abstract::Primitive* p : y.group->primitives) {
            (dynamic_cast<const Triangle*>(p) ? ty : sy).push_back(p);
        }
        ASSERT_EQ(tx.size(), ty.size()) << what << " triangles";
        ASSERT_EQ(sx.size(), sy.size()) << what << " analytic primitives";
        const auto materialOf = [](const SceneInstance& in, const Abstract::Primitive* p) {
            return in.materials[int(p->materialIndex)];
        };
        for (std::size_t i = 0; i < tx.size(); ++i) {
            const auto& p = static_cast<const Triangle&>(*tx[i]);
            const auto& q = static_cast<const Triangle&>(*ty[i]);
            const std::string t = what + " triangle " + std::to_string(i);
            EXPECT_EQ(indexA.at(materialOf(x, &p)), indexB.at(materialOf(y, &q))) << t;
            for (int c = 0; c < 3; ++c) {
                const std::string corner = t + " corner " + std::to_string(c);
                same(x.group->vertices[int(p.vertexIndex[c])],
                     y.group->vertices[int(q.vertexIndex[c])], corner + " position");
                same(x.group->normals[int(p.normalIndex[c])],
                     y.group->normals[int(q.normalIndex[c])], corner + " normal");
                const std::uint32_t mx = Triangle::clearFlag(p.mapIndex[c]);
                const std::uint32_t my = Triangle::clearFlag(q.mapIndex[c]);
                const bool hx = mx < std::uint32_t(x.group->mapCoords.size());
                const bool hy = my < std::uint32_t(y.group->mapCoords.size());
                ASSERT_EQ(hx, hy) << corner << " mapping";
                if (hx)
                    same(x.group->mapCoords[int(mx)], y.group->mapCoords[int(my)], corner + " uvw");
            }
        }
        for (std::size_t i = 0; i < sx.size(); ++i) {
            const std::string s = what + " analytic " + std::to_string(i);
            EXPECT_EQ(indexA.at(materialOf(x, sx[i])), indexB.at(materialOf(y, sy[i]))) << s;
            const auto* p = dynamic_cast<const Sphere*>(sx[i]);
            const auto* q = dynamic_cast<const Sphere*>(sy[i]);
            ASSERT_EQ(p == nullptr, q == nullptr) << s;
            if (p) same(p->tm, q->tm, s + " transform");
        }
    }

    void instances() {
        ASSERT_EQ(a.instances.size(), b.instances.size());
        for (int i = 0; i < a.instances.size(); ++i) {
            const SceneInstance& x = *a.instances[i];
            const SceneInstance& y = *b.instances[i];
            const std::string what = "instance " + std::to_string(i);
            same(x.tm, y.tm, what + " transform");
            ASSERT_EQ(x.tmCount, y.tmCount) << what << " motion samples";
            for (int k = 0; k < int(x.tmCount); ++k) {
                same(x.tms[k], y.tms[k], what + " sample " + std::to_string(k));
            }
            primitives(x, y, what);
        }
    }

    void lights() {
        ASSERT_EQ(a.lights.size(), b.lights.size());
        for (int i = 0; i < a.lights.size(); ++i) {
            const auto* x = dynamic_cast<const PointLight*>(a.lights[i]);
            const auto* y = dynamic_cast<const PointLight*>(b.lights[i]);
            ASSERT_TRUE(x && y);
            const std::string what = "point light " + std::to_string(i);
            same(x->intensity.at(0.5f), y->intensity.at(0.5f), what + " intensity");
            same(x->position.at(0.5f), y->position.at(0.5f), what + " position");
            EXPECT_EQ(x->inverseSquare, y->inverseSquare) << what;
        }
    }

    void environment() {
        same(a.environment.value, b.environment.value, "environment");
        EXPECT_EQ(a.sun.flags[Scene::Sun::ENABLED], b.sun.flags[Scene::Sun::ENABLED]);
        if (a.sun.flags[Scene::Sun::ENABLED]) {
            same(a.sun.color, b.sun.color, "sun colour");
            same(a.sun.direction, b.sun.direction, "sun direction");
            same(a.sun.size, b.sun.size, "sun size");
        }
        ASSERT_EQ(a.portals.size(), b.portals.size()) << "portals";
        for (std::size_t i = 0; i < a.portals.size(); ++i) {
            same(a.portals[i].a, b.portals[i].a, "portal corner a");
            same(a.portals[i].b, b.portals[i].b, "portal corner b");
            same(a.portals[i].c, b.portals[i].c, "portal corner c");
        }
    }

    void camera() {
        const CameraData& x = a.camera;
        const CameraData& y = b.camera;
        EXPECT_EQ(x.type, y.type);
        same(x.origin.at(0.5f), y.origin.at(0.5f), "camera origin");
        same(x.target.at(0.5f), y.target.at(0.5f), "camera target");
        same(x.horizontal.at(0.5f), y.horizontal.at(0.5f), "camera horizontal");
        same(x.vertical.at(0.5f), y.vertical.at(0.5f), "camera vertical");
        same(x.fov.at(0.5f), y.fov.at(0.5f), "camera fov");
        same(x.focusDistance.at(0.5f), y.focusDistance.at(0.5f), "camera focus distance");
        EXPECT_EQ(x.dofEnabled, y.dofEnabled);
        if (x.dofEnabled) {
            same(x.fStop, y.fStop, "fStop");
            same(x.filmWidth, y.filmWidth, "film width");
            EXPECT_EQ(x.bokehEnabled, y.bokehEnabled);
            EXPECT_EQ(x.bokehBlades, y.bokehBlades);
        }
    }
};

/// One scene read from its files, exported into "exported/" beside them and read back.
class RoundTrip {
public:
    ~RoundTrip() {
        for (Abstract::RenderPass* pass : passes) delete pass;
        for (Abstract::RenderPass* pass : passesAgain) delete pass;
    }

    /// Reads `scn`, lets `change` alter the scene, exports it and reads the export into `again`.
    template <class Change>
    void run(const std::string& scn, Change change) {
        SceneReader::read(scn, original, settings, passes);
        change(original);
        Context context;
        context.scene = &original;
        context.settings = &settings;
        context.logger = &logger;
        settings.set(PropertyId::EXPORT_ONLY, PropertyValue::ofBool(true));
        const std::string out = dir.path("exported");
        std::filesystem::create_directories(out);
        SceneExporter::exportScene("export", context, passes, out);
        SceneReader::read(out + "/export.scn", again, settingsAgain, passesAgain);
    }
    void run(const std::string& scn) {
        run(scn, [](Scene&) {});
    }

    /// Writes the scene "s.scn" that includes "s.mtl" and "s.obj" and more `scn` lines.
    std::string files(const std::string& scn, const std::string& mtl, const std::string& obj,
                      const std::map<std::string, std::string>& more = {}) {
        dir.write("s.mtl", mtl);
        dir.write("s.obj", "mtllib s.mtl\n" + obj);
        for (const auto& [name, text] : more) dir.write(name, text);
        return dir.write("s.scn",
                         "include mtl s.mtl\ninclude obj s.obj\n"
                         "camera perspective origin 0.1 -5 1.3 target 0.2 0 0.4 fov 0.7\n" +
                             scn);
    }

    ScratchDir dir;
    SettingsStore settings, settingsAgain;
    RecordingLogger logger;
    Rarazo::Stack<Abstract::RenderPass*, int> passes, passesAgain;
    Scene original, again;
};

class ExportRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override { RivavoDizo::initLib(); }
    void TearDown() override { RivavoDizo::cleanupLib(); }
};

const std::string QUAD =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl a\nf 1/1 2/2 3/3 4/4\n";
const std::string GEM = "v 0 0 0.3\nv 0.2 0 0\nv 0 0.2 0\nv -0.2 0 0\nusemtl b\nf 1 2 3\nf 1 3 4\n";

struct Case {
    const char* name;
    std::string scn, mtl, obj;
    std::map<std::string, std::string> more;
};

// Each case holds what an earlier export lost.
const Case CASES[] = {
    {"glossy lobe type, anisotropy and emission profile",
     "",
     "newmtl a\nKd 0.2 0.3 0.4\nKs 1 0.9 0.8\nNs 300\n#RARAZO brdfType 1\n"
     "#RARAZO anisotropy 0.85\n#RARAZO anisotropyRotation 0.3\n"
     "newmtl b\nKe 4 3 2\n#RARAZO directionality 2.5\n#RARAZO brdfType 0\n",
     QUAD + "usemtl b\nv 0 0 2\nv 1 0 2\nv 0 1 2\nf 5 6 7\n",
     {}},
    {"colours and formulas that RGB text and Ns/Ni cannot hold exactly",
     "",
     "newmtl a\nKd 0.1 0.7 0.3\nKs 0.95 0.95 0.95\n#RARAZO reflectFresnel 17.3\n"
     "newmtl b\nKd 0.31 0.62 0.11\nKs 1 1 1\nNs 77\nNi 1.333\n#RARAZO refract 0.9 0.8 0.7\n"
     "#RARAZO translucency 0.2 0.1 0.3\n#RARAZO attenuation 0.3 0.6 0.05\n"
     "#RARAZO opacity 0.9 0.7 0.3\n",
     QUAD + "usemtl b\nv 0 0 2\nv 1 0 2\nv 0 1 2\nf 5 6 7\n",
     {}},
    {"opacity of a non-shaded material",
     "",
     "newmtl a\nKd 0.5 0.5 0.5\nnewmtl b\n#RARAZO NonShadedMtl 01101\n#RARAZO opacity 0 0.25 0\n"
     "Ke 17 6 1.4\n",
     QUAD + "usemtl b\n#RARAZO sphere transform 0.1 0 0 0 0 0.1 0 0 0 0 0.1 1\n",
     {}},
    {"moving and transformed instances",
     "",
     "newmtl a\nKd 0.5 0.5 0.5\nnewmtl b\nKd 0.7 0.2 0.1\n",
     QUAD +
         "#RARAZO instance gem.obj transform 0.6 -0.8 0 0.3 0.8 0.6 0 0.1 0 0 1 0.25\n"
         "#RARAZO instance gem.obj transform 1 0 0 0 0 1 0 0 0 0 1 0 to 0.9 0.1 0 0.2 -0.1 0.9 0 "
         "0.3 0 0 1.1 0.7\n"
         "#RARAZO instance gem.obj transform 1 0 0 0 0 1 0 0 0 0 1 0 to 1 0 0 0.1 0 1 0 0 0 0 1 0 "
         "to 1 0 0 0.3 0 1 0 0.2 0 0 1 0\n",
     {{"gem.obj", GEM + "#RARAZO sphere transform 0.05 0 0 0 0 0.05 0 0 0 0 0.05 0.4\n"}}},
    {"environment portals",
     "Portal (0 0 2), (1 0 2), ( 0 1 2)\nPortal (-1 0.25 3.5), (1e-3 0 3), ( 0 -7.125 3)\n",
     "newmtl a\nKd 0.5 0.5 0.5\n",
     QUAD,
     {}},
    {"sun, environment and point light colours",
     "sun dirTo 0.3 -0.7 2 color 0.31 0.62 0.11 halfAngleSize 0.01\nenviro color 0.17 0.29 0.83\n",
     "newmtl a\nKd 0.5 0.5 0.5\n",
     "#RARAZO pointLight origin 0 0 3 color 0.31 0.62 0.11 attenuate 1\n" + QUAD,
     {}},
};

TEST_F(ExportRoundTripTest, EveryLostItemComesBack) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        RoundTrip trip;
        trip.run(trip.files(c.scn, c.mtl, c.obj, c.more));
        SceneComparison(trip.original, trip.again).run();
    }
}

// A layered material comes back as the same stack over the same materials, and the material
// file still shows other readers its base.
TEST_F(ExportRoundTripTest, LayeredMaterials) {
    RoundTrip trip;
    const std::string scn = trip.files(
        "", "newmtl a\nKd 0.5 0.4 0.3\nnewmtl b\nKs 1 1 1\nNs 500\nnewmtl c\nKd 0.1 0.1 0.6\n",
        QUAD + "usemtl b\nv 0 0 2\nv 1 0 2\nv 0 1 2\nf 5 6 7\n");
    int layeredIndex = -1;
    trip.run(scn, [&](Scene& scene) {
        auto* varnish = new LayeredMtl(scene.materials[0], 3);
        varnish->addLayer(scene.materials[1], ColorOrMap<float>(0.35f));
        varnish->addLayer(scene.materials[2], ColorOrMap<float>(0.125f));
        // Layered over a layered material too, which the file defines before its base.
        auto* dust = new LayeredMtl(varnish, 4);
        dust->addLayer(scene.materials[2], ColorOrMap<float>(0.5f));
        layeredIndex = scene.materials.size();
        scene.materials.push(dust);
        scene.materials.push(varnish);
        for (SceneInstance* instance : scene.instances) {
            instance->materials.push(dust);
            instance->materials.push(varnish);
        }
        scene.groups[0]->primitives[0]->materialIndex = std::uint32_t(layeredIndex);
    });
    SceneComparison(trip.original, trip.again).run();
    ASSERT_GT(trip.again.materials.size(), layeredIndex);
    EXPECT_NE(dynamic_cast<const LayeredMtl*>(trip.again.materials[layeredIndex]), nullptr);
    const std::string mtl = ScratchDir::read(trip.dir.path("exported/export.mtl"));
    EXPECT_NE(mtl.find("#RARAZO layered material_" + std::to_string(layeredIndex + 1) +
                       "\n"
                       "#RARAZO layer 0.5 material_2\n"),
              std::string::npos)
        << mtl;
}

// Every demo scene comes back value for value (the renders are compared in RenderCommandTest).
TEST_F(ExportRoundTripTest, EveryDemoScene) {
    for (const auto& entry : std::filesystem::directory_iterator(SCENES)) {
        const std::filesystem::path scn =
            entry.path() / (entry.path().filename().string() + ".scn");
        if (!std::filesystem::exists(scn)) continue;
        SCOPED_TRACE(scn.string());
        RoundTrip trip;
        trip.run(scn.string());
        SceneComparison(trip.original, trip.again).run();
    }
}

// The exact lines appear only where the RGB text falls short.
TEST(ExactLine, WritesOnlyWhatRgbCannotHold) {
    EXPECT_TRUE(ExactLine::rgbRoundTrips(XYZ::BLACK));
    int lossy = 0;
    for (float r : {0.1f, 0.31f, 0.7f, 0.95f}) {
        for (float g : {0.2f, 0.62f, 0.9f})
            lossy += !ExactLine::rgbRoundTrips(rgbToXyz(Rgb(r, g, 0.11f)));
    }
    EXPECT_GT(lossy, 0)
        << "no colour of the table needs an exact line: the tests above prove nothing";
}

}  // namespace
