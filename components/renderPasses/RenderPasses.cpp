#include "components/renderPasses/RenderPasses.h"

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/Exception.h"

namespace {

using PassMaker = Abstract::RenderPass* (*)(std::stringstream& line, const std::string& name);

/// A pass class whose line carries no parameters.
template <class Pass>
Abstract::RenderPass* makePlain(std::stringstream&, const std::string& name) {
    return new Pass(name);
}

/// The next token of `line` as a number, parsed in the C locale whatever locale the stream
/// carries. A missing or malformed token fails the stream and reads as 0.
template <class T>
T readNumber(std::stringstream& line) {
    std::string token;
    if (!(line >> token)) return T(0);
    T value{};
    const char* end = token.data() + token.size();
    const auto [ptr, error] = std::from_chars(token.data(), end, value);
    if (error != std::errc() || ptr != end) {
        line.setstate(std::ios::failbit);
        return T(0);
    }
    return value;
}

Abstract::RenderPass* makeZDepth(std::stringstream& line, const std::string& name) {
    const float min = readNumber<float>(line);
    const float max = readNumber<float>(line);
    return new ZDepthPass(name, min, max);
}

Abstract::RenderPass* makeUvw(std::stringstream& line, const std::string& name) {
    return new UvwCoordinatesPass(name, readNumber<int>(line));
}

template <class Pass>
constexpr std::pair<std::string_view, PassMaker> plain() {
    return {Pass::CLASS_NAME, &makePlain<Pass>};
}

constexpr std::pair<std::string_view, PassMaker> PASS_CLASSES[] = {
    plain<ShadingNormalPass>(),
    plain<GeometryNormalPass>(),
    plain<DotProductPass>(),
    plain<WireColorPass>(),
    plain<DiffuseColorPass>(),
    plain<ReflectColorPass>(),
    plain<RefractColorPass>(),
    plain<TranslucencyColorPass>(),
    plain<OpacityColorPass>(),
    plain<PrimitiveCoordinatesPass>(),
    {UvwCoordinatesPass::CLASS_NAME, &makeUvw},
    plain<PrimitiveIdPass>(),
    plain<MaterialIdPass>(),
    plain<ObjectIdPass>(),
    plain<InstanceIdPass>(),
    plain<VelocityPass>(),
    {ZDepthPass::CLASS_NAME, &makeZDepth},
    plain<NormalsDiscrepancyPass>(),
    plain<DebugPass>(),
    plain<DirectLightingPass>(),
    plain<ShadowsLightingPass>(),
    plain<EmissionLightingPass>(),
    plain<GiDiffusePass>(),
    plain<GiTranslucencyPass>(),
    plain<GiReflectPass>(),
    plain<GiRefractPass>(),
    plain<WorldZPass>(),
    plain<WorldPositionPass>(),
    plain<AlphaPass>(),
};

}  // namespace

Abstract::RenderPass* renderPassFromScn(std::stringstream& line) {
    std::string className, name;
    line >> className >> name;
    constexpr const char* LOCATION = "components/renderPasses/RenderPasses";
    if (className == RgbMaskPass::CLASS_NAME) Exception::todoAt(LOCATION, 248);
    if (className == MonoMaskPass::CLASS_NAME) Exception::todoAt(LOCATION, 251);
    for (const auto& [passClass, make] : PASS_CLASSES) {
        if (className == passClass) return make(line, name);
    }
    Exception::todoAt(LOCATION, 260);
}
