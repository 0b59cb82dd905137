#include "host/MergeCommand.h"

#include <string>

#include "api/PropertyDescriptor.h"
#include "api/PropertyIds.h"
#include "core/Exception.h"
#include "host/ConsoleLogger.h"
#include "host/OutputPlan.h"
#include "host/OutputTransaction.h"
#include "host/PreviewPng.h"
#include "host/SampleShare.h"
#include "host/SettingsStore.h"
#include "host/SignalGuard.h"
#include "misc/frameBuffer/FrameBuffer.h"
#include "misc/frameBuffer/PartialImage.h"

void loadImage(const PartialImage& image, const std::string& source, SettingsStore& settings,
               FrameBuffer& fb) {
    // The frame's own settings shape the channels and the colour mapping; the image is joined
    // per output pixel.
    SampleShare::applySettingsText(image.header.settings, settings, source);
    settings.set(PropertyId::FB_INTERNAL_RESOLUTION_MULT, PropertyValue::ofInt(1));
    settings.set(PropertyId::IMAGE_WIDTH, PropertyValue::ofInt(image.width));
    settings.set(PropertyId::IMAGE_HEIGHT, PropertyValue::ofInt(image.height));
    Rarazo::Stack<ChannelDescription> passes;
    for (std::size_t c = 2; c < image.channels.size(); ++c)
        passes.push(image.channels[c].description);
    fb.initFb(&settings, passes, nullptr);
    fb.colorMapping = buildColorMapping(&settings);
    image.fill(fb);
}

int runMerge(const MergeOptions& o, std::ostream&) {
    PropertyDescriptor::init();
    ConsoleLogger logger(stderr, o.quiet);
    OutputPlan plan;
    for (const std::string& part : o.parts) plan.input(part);
    plan.output("-o", o.output);
    plan.output("--preview", o.preview);
    plan.refuseClashes();

    std::vector<PartialImage> parts;
    parts.reserve(o.parts.size());
    for (const std::string& path : o.parts) parts.push_back(PartialImage::read(path));
    const PartialImage image = PartialImage::merge(parts, o.parts);
    parts.clear();

    SettingsStore settings;
    FrameBuffer frameBuffer;
    loadImage(image, o.parts[0], settings, frameBuffer);

    SignalGuard signals(nullptr);
    signals.hold();
    {
        OutputTransaction outputs;
        frameBuffer.saveLinearExr(outputs.add(o.output));
        if (!o.preview.empty()) writePreviewPng(frameBuffer, outputs.add(o.preview));
        outputs.commit();
    }
    logger.log("Merged " + std::to_string(o.parts.size()) +
                   (o.parts.size() == 1 ? " part (" : " parts (") +
                   std::to_string(image.header.passes) + " passes) into " + o.output +
                   (o.preview.empty() ? "" : " and " + o.preview),
               LOG_PROGRESS);
    return 0;
}
