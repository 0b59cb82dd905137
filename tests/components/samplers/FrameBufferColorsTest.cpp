#include <gtest/gtest.h>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "components/samplers/FrameBufferColors.h"
#include "core/ComponentsFactory.h"
#include "host/SettingsStore.h"

namespace {

TEST(FrameBufferColors, ReadsTheBeautyMeanAndTheDisplayMapping) {
    PropertyDescriptor::init();
    SettingsStore settings;
    for (int id : {PropertyId::IMAGE_WIDTH, PropertyId::IMAGE_HEIGHT,
                   PropertyId::IMAGE_REGION_END_X, PropertyId::IMAGE_REGION_END_Y}) {
        settings.set(id, PropertyValue::ofInt(4));
    }
    FrameBuffer fb;
    fb.initFb(&settings, Rarazo::Stack<ChannelDescription>(),
              ComponentsFactory::createImageFilter(settings));
    fb.colorMapping = ColorMapping(AffineTm::IDENTITY, 2.f, 2.f);
    fb.accumulate(FrameBuffer::BEAUTY, Vector2(1.5f, 2.5f), Rgb(0.25f, 0.5f, 2.f));
    fb.accumulate(FrameBuffer::BEAUTY, Vector2(1.5f, 2.5f), Rgb(0.75f, 0.5f, 0.f));
    const FrameBufferColors colors(fb);
    EXPECT_EQ(colors.pixelColor(1, 2), Rgb(0.5f, 0.5f, 1.f));
    EXPECT_EQ(colors.pixelColor(0, 0), Rgb::BLACK);
    EXPECT_FLOAT_EQ(colors.whiteCompression(), 0.25f);
    EXPECT_FLOAT_EQ(colors.displayExponent(), 0.5f);
}

}  // namespace
