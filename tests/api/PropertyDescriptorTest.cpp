#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"

namespace {

// Fingerprint of the 177 keys in registration order, computed independently of this code from
// the key list; hosts compare it to detect a registry that differs from theirs.
constexpr std::uint16_t FULL_TABLE_HASH = 39724;
// The fingerprint of no keys at all.
constexpr std::uint16_t EMPTY_HASH = 22827;

class PropertyDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }
    // Tests that empty or extend the registry leave it as every other test expects it.
    void TearDown() override {
        PropertyDescriptor::reset();
        PropertyDescriptor::init();
    }
};

TEST_F(PropertyDescriptorTest, LookupsByPositionIdAndKey) {
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 177u);
    EXPECT_EQ(PropertyDescriptor::getNth(177), nullptr);
    ASSERT_NE(PropertyDescriptor::getNth(0), nullptr);
    EXPECT_STREQ(PropertyDescriptor::getNth(0)->name, "exportOnly");
    EXPECT_STREQ(PropertyDescriptor::getNth(176)->name, "vfb.autosave.enable");

    const PropertyDescriptor* width = PropertyDescriptor::get(std::string("image.width"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->id, 110);
    EXPECT_EQ(width->defaultValue, PropertyValue::ofInt(640));
    EXPECT_EQ(width->minValue, PropertyValue::ofInt(1));
    EXPECT_EQ(width->maxValue, PropertyValue::ofInt(10000000));
    EXPECT_EQ(PropertyDescriptor::get(PropertyId::IMAGE_WIDTH), width);

    EXPECT_EQ(PropertyDescriptor::get(std::string("Image.width")), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(std::string("image.width ")), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(std::string("image")), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(999), nullptr);
}

TEST_F(PropertyDescriptorTest, DefaultsOfEachType) {
    struct Case {
        const char* key;
        PropertyValue expected;
    };
    const Case cases[] = {
        {"lowThreadPriority", PropertyValue::ofBool(true)},
        {"gi.ic.finalPrecompResolution", PropertyValue::ofInt(-1)},
        // The nearest float to 0.55, not the double.
        {"system.maxNormalDev", PropertyValue::ofFloat(0.55f)},
        {"displace.maxWorldSize", PropertyValue::ofFloat(1.f)},
        {"color.exit", PropertyValue::ofVec3(0.f, 0.f, 1.f)},
        {"gi.primaryFile", PropertyValue::ofString("C:/primaryGI.dat")},
        {"renderStamp", PropertyValue::ofString("Rarazo Renderer Alpha | %c | Time: %t | Passes: "
                                                "%p | Primitives: %o | Rays/s: %r")},
    };
    for (const Case& c : cases) {
        const PropertyDescriptor* d = PropertyDescriptor::get(std::string(c.key));
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_EQ(d->defaultValue, c.expected) << c.key;
    }
}

// Invariants every descriptor of the table must keep; a typo in the table breaks one of them.
TEST_F(PropertyDescriptorTest, EveryDescriptorIsConsistent) {
    std::set<int> ids;
    std::set<std::string> keys;
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        SCOPED_TRACE(d.name);
        EXPECT_TRUE(d.registered);
        EXPECT_TRUE(ids.insert(d.id).second) << "duplicate id";
        EXPECT_TRUE(keys.insert(d.name).second) << "duplicate key";
        EXPECT_EQ(PropertyDescriptor::get(d.id), &d);
        EXPECT_EQ(d.defaultValue.type, d.type);
        const bool numeric = d.type == PROPERTY_INT || d.type == PROPERTY_FLOAT;
        if (!numeric) {
            EXPECT_EQ(d.minValue.type, PROPERTY_NONE);
            EXPECT_EQ(d.maxValue.type, PROPERTY_NONE);
            continue;
        }
        ASSERT_EQ(d.minValue.type, d.type) << "every number has a lower limit";
        if (d.type == PROPERTY_INT) {
            EXPECT_LE(d.minValue.scalar.i, d.defaultValue.scalar.i);
            if (d.maxValue.type != PROPERTY_NONE) {
                EXPECT_LE(d.defaultValue.scalar.i, d.maxValue.scalar.i);
            }
        } else {
            EXPECT_LE(d.minValue.scalar.f, d.defaultValue.scalar.f);
            if (d.maxValue.type != PROPERTY_NONE) {
                EXPECT_LE(d.defaultValue.scalar.f, d.maxValue.scalar.f);
            }
        }
    }
}

TEST_F(PropertyDescriptorTest, OnlyThreeFloatsHaveNoMaximum) {
    std::set<std::string> unbounded;
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        if (d.minValue.type != PROPERTY_NONE && d.maxValue.type == PROPERTY_NONE) {
            unbounded.insert(d.name);
        }
    }
    EXPECT_EQ(unbounded, (std::set<std::string>{"lights.spotThreshold", "displace.maxWorldSize",
                                                "gi.it.maxKappa"}));
}

TEST_F(PropertyDescriptorTest, FingerprintOfTheFullTable) {
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), FULL_TABLE_HASH);
}

// The library can be cleaned up and started again within one process.
TEST_F(PropertyDescriptorTest, InitIsIdempotentAndResetEmptiesTheRegistry) {
    PropertyDescriptor::init();
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 177u);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), FULL_TABLE_HASH);

    PropertyDescriptor::reset();
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 0u);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), EMPTY_HASH);
    EXPECT_EQ(PropertyDescriptor::getNth(0), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(std::string("image.width")), nullptr);
    EXPECT_EQ(PropertyDescriptor::get(110), nullptr);

    PropertyDescriptor::init();
    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 177u);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), FULL_TABLE_HASH);
    EXPECT_TRUE(PropertyDescriptor::get(110)->registered);
}

TEST_F(PropertyDescriptorTest, AddAppendsWithoutChangingTheFingerprint) {
    const PropertyDescriptor extra(PROPERTY_INT, 9001, "host.extra", PropertyValue::ofInt(3));
    // An id already taken: lookups keep finding the first registration.
    const PropertyDescriptor clash(PROPERTY_INT, 110, "host.clash", PropertyValue::ofInt(4));
    PropertyDescriptor::_add(&extra);
    PropertyDescriptor::_add(&clash);

    EXPECT_EQ(PropertyDescriptor::descriptorsCount(), 179u);
    EXPECT_EQ(PropertyDescriptor::getNth(177), &extra);
    EXPECT_EQ(PropertyDescriptor::get(9001), &extra);
    EXPECT_EQ(PropertyDescriptor::get(std::string("host.extra")), &extra);
    EXPECT_STREQ(PropertyDescriptor::get(110)->name, "image.width");
    EXPECT_EQ(PropertyDescriptor::get(std::string("host.clash")), &clash);
    EXPECT_EQ(PropertyDescriptor::descriptorsHash(), FULL_TABLE_HASH);
}

}  // namespace
