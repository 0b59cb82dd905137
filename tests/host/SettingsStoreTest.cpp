#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "host/SettingsStore.h"

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { PropertyDescriptor::init(); }
};

TEST_F(SettingsStoreTest, StartsFromTheDefaults) {
    const SettingsStore store;
    for (unsigned i = 0; i < PropertyDescriptor::descriptorsCount(); ++i) {
        const PropertyDescriptor& d = *PropertyDescriptor::getNth(i);
        EXPECT_EQ(store.get(d.id), d.defaultValue) << d.name;
    }
    EXPECT_TRUE(store.changedFromDefault().empty());
    EXPECT_EQ(store.getInt(PropertyId::IMAGE_WIDTH), 640);
    EXPECT_EQ(store.getFloat(PropertyId::SYSTEM_MAX_NORMAL_DEV), 0.55f);
}

TEST_F(SettingsStoreTest, StoresAnyTypeAndTheTypedReadReportsAMismatch) {
    SettingsStore store;
    try {
        store.getFloat(PropertyId::NUM_THREADS);
        FAIL() << "no error";
    } catch (const Exception::PropertyTypeMismatch& e) {
        EXPECT_EQ(e.actual, "int");
        EXPECT_EQ(e.requested, "float");
        EXPECT_EQ(e.getMessage(), "Property TODO is int, not float.");
    }

    store.set(PropertyId::NUM_THREADS, PropertyValue::ofString("four"));
    EXPECT_EQ(store.get(PropertyId::NUM_THREADS), PropertyValue::ofString("four"));
    EXPECT_THROW(store.getInt(PropertyId::NUM_THREADS), Exception::PropertyTypeMismatch);

    store.set(PropertyId::DO_AA, PropertyValue::ofBool(false));
    store.set(PropertyId::EXPORT_ONLY, PropertyValue::ofBool(true));
    store.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(640));  // equal to the default
    const std::vector<const PropertyDescriptor*> changed = store.changedFromDefault();
    ASSERT_EQ(changed.size(), 3u);
    // Registration order, not assignment order.
    EXPECT_STREQ(changed[0]->name, "exportOnly");
    EXPECT_STREQ(changed[1]->name, "doAa");
    EXPECT_STREQ(changed[2]->name, "numThreads");
}

TEST_F(SettingsStoreTest, UnknownIdsAreRefused) {
    SettingsStore store;
    try {
        store.get(999);
        FAIL() << "no error";
    } catch (const Exception::IllegalSettings& e) {
        EXPECT_EQ(e.text, "No property has the id 999");
    }
    EXPECT_THROW(store.set(999, PropertyValue::ofInt(1)), Exception::IllegalSettings);
}

// Rendering threads read while the host's thread assigns; run under ThreadSanitizer too.
TEST_F(SettingsStoreTest, ConcurrentGetWhileSet) {
    SettingsStore store;
    const PropertyValue names[2] = {PropertyValue::ofString(std::string(100, 'a')),
                                    PropertyValue::ofString(std::string(50, 'b'))};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const PropertyValue v = store.get(PropertyId::VFB_AUTOSAVE_FILENAME);
                const int width = store.getInt(PropertyId::IMAGE_WIDTH);
                if (!(v == names[0] || v == names[1] || v == PropertyValue::ofString("autosave"))) {
                    ++torn;
                }
                if (width < 640 || width >= 640 + 500) ++torn;
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        store.set(PropertyId::VFB_AUTOSAVE_FILENAME, names[i % 2]);
        store.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(640 + i));
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(store.getInt(PropertyId::IMAGE_WIDTH), 640 + 499);
}

}  // namespace
