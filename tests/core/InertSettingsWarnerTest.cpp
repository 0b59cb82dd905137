#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "core/InertSettingsWarner.h"
#include "host/SettingsStore.h"
#include "tests/support/RecordingLogger.h"
#include "tests/support/RenderFixture.h"

namespace {

// A value of the descriptor's type other than its default (limits do not matter here: the
// store keeps what it is given).
PropertyValue otherValue(const PropertyDescriptor& d) {
    const PropertyValue& v = d.defaultValue;
    switch (d.type) {
        case PROPERTY_BOOL: return PropertyValue::ofBool(!v.scalar.b);
        case PROPERTY_INT: return PropertyValue::ofInt(v.scalar.i + 1);
        case PROPERTY_FLOAT: return PropertyValue::ofFloat(v.scalar.f + 0.25f);
        case PROPERTY_VEC3: return PropertyValue::ofVec3(v.vec[0] + 0.25f, v.vec[1], v.vec[2]);
        default: return PropertyValue::ofString(v.text + "x");
    }
}

std::vector<const PropertyDescriptor*> descriptors(bool inert) {
    std::vector<const PropertyDescriptor*> out;
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor* d = PropertyDescriptor::getNth(i);
        if (d->inert == inert) out.push_back(d);
    }
    return out;
}

int count(const RecordingLogger& logger, const std::string& text) {
    int n = 0;
    for (const RecordingLogger::Line& line : logger.lines) n += line.text == text;
    return n;
}

class InertSettingsWarnerTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }
};

}  // namespace

TEST_F(InertSettingsWarnerTest, MessageNamesTheKey) {
    EXPECT_EQ(InertSettingsWarner::message("gi.photons.emitted"),
              "gi.photons.emitted has no effect in this build");
}

// The keys this build acts on carry no flag; the solver groups of features still to come do.
TEST_F(InertSettingsWarnerTest, RegistryFlagsExactlyTheKeysNothingReads) {
    const char* implemented[] = {"mb.duration",
                                 "mb.offset",
                                 "scene.bgOver.direct",
                                 "scene.bgOver.reflect",
                                 "scene.bgOver.refract",
                                 "scene.bgOver.useDirect",
                                 "scene.bgOver.useReflect",
                                 "scene.bgOver.useRefract",
                                 "doShading",
                                 "alphaAlwaysSolid",
                                 "raycaster.minDepth",
                                 "textures.filter",
                                 "image.width",
                                 "gi.pathtracing.directMode",
                                 "vcm.mode",
                                 "bidir.maxDepth.eye",
                                 "bidir.maxDepth.light",
                                 "bidir.doMis",
                                 "gi.hdCache.maxRecords",
                                 "gi.hdCache.precompMult",
                                 "gi.saveSecondary",
                                 "gi.loadSecondary",
                                 "gi.secondaryFile",
                                 "gi.vpl.emittedCount",
                                 "gi.vpl.usedCount",
                                 "gi.vpl.progressiveBatch",
                                 "gi.vpl.clamping",
                                 "ppm.samplesPerIter",
                                 "gi.photons.emitted",
                                 "gi.photons.storeDirect",
                                 "gi.photons.depth",
                                 "gi.photons.lookupCount",
                                 "gi.photons.filter",
                                 "ppm.photonsPerIter",
                                 "ppm.alpha",
                                 "ppm.initialRadius"};
    for (const char* key : implemented) EXPECT_FALSE(PropertyDescriptor::get(key)->inert) << key;
    const char* inert[] = {"gi.primaryFile",      "gi.it.photons",      "gi.ic.smoothing",
                           "lights.renderHidden", "mb.useCamera",       "displace.maxSubdiv",
                           "vfb.autosave.enable"};
    for (const char* key : inert) EXPECT_TRUE(PropertyDescriptor::get(key)->inert) << key;
}

TEST_F(InertSettingsWarnerTest, DefaultsAndImplementedKeysNeverWarn) {
    SettingsStore settings;
    RecordingLogger logger;
    InertSettingsWarner warner;
    warner.check(settings, logger);
    EXPECT_TRUE(logger.lines.empty());
    for (const PropertyDescriptor* d : descriptors(false)) settings.set(d->id, otherValue(*d));
    warner.check(settings, logger);
    EXPECT_TRUE(logger.lines.empty()) << logger.lines.front().text;
}

// Every inert key with a changed value is reported once, however often it is set or checked,
// and only while its value differs from the default.
TEST_F(InertSettingsWarnerTest, EveryChangedInertKeyWarnsOnce) {
    const std::vector<const PropertyDescriptor*> inert = descriptors(true);
    ASSERT_FALSE(inert.empty());
    SettingsStore settings;
    RecordingLogger logger;
    InertSettingsWarner warner;
    for (const PropertyDescriptor* d : inert) settings.set(d->id, otherValue(*d));
    warner.check(settings, logger);
    for (const PropertyDescriptor* d : inert) settings.set(d->id, otherValue(*d));
    warner.check(settings, logger);
    ASSERT_EQ(logger.lines.size(), inert.size());
    for (std::size_t i = 0; i < inert.size(); ++i) {
        EXPECT_EQ(logger.lines[i].text, InertSettingsWarner::message(inert[i]->name));
        EXPECT_EQ(logger.lines[i].kind, LOG_ERROR);
    }

    // A key set back to its default is not reported by a fresh warner.
    SettingsStore back;
    back.set(inert[0]->id, otherValue(*inert[0]));
    back.set(inert[0]->id, inert[0]->defaultValue);
    RecordingLogger quiet;
    InertSettingsWarner fresh;
    fresh.check(back, quiet);
    EXPECT_TRUE(quiet.lines.empty());
}

namespace {

class InertSettingsSessionTest : public RenderFixture {};

}  // namespace

// The session reports at its start and before each frame: a key set before the session warns
// once over several frames, a key set between frames warns at the next one, and a new session
// reports again.
TEST_F(InertSettingsSessionTest, SessionWarnsOncePerKeyOverItsFrames) {
    setInt(PropertyId::PROGRESSIVE_MAX_PASSES, 1);
    setInt(PropertyId::NUM_THREADS, 1);
    settings.set(PropertyId::LIGHTS_RENDER_HIDDEN, PropertyValue::ofBool(true));
    const std::string hidden = InertSettingsWarner::message("lights.renderHidden");
    const std::string smoothing = InertSettingsWarner::message("gi.ic.smoothing");
    begin();
    EXPECT_EQ(count(logger, hidden), 1);
    engine.renderFrame(NEW_CAMERA);
    engine.renderFrame(NEW_CAMERA);
    EXPECT_EQ(count(logger, hidden), 1);
    EXPECT_EQ(count(logger, smoothing), 0);
    setFloat(PropertyId::GI_IC_SMOOTHING, 2.5f);
    engine.renderFrame(NEW_CAMERA);
    engine.renderFrame(NEW_CAMERA);
    EXPECT_EQ(count(logger, smoothing), 1);
    endRender();
    begin();
    EXPECT_EQ(count(logger, hidden), 2);
    EXPECT_EQ(count(logger, smoothing), 2);
}
