#!/usr/bin/env python3
"""Include-direction check: the engine's folders form layers, and a file may include only headers
of its own layer or of a lower one. An upward include ties a low-level piece to everything above
it (a material that includes the session drags in the renderers, the factory and the frame
buffer), so new ones fail the build's checks; the ones that still exist are listed below, each
with why it stays, and the list is meant to shrink.

Run from anywhere: scripts/check_includes.py. Exit status 0 when every include points down or
sideways or is listed, 1 otherwise (each offending line is printed), so a listed include that is
gone is reported too and its line must be deleted.
"""

import pathlib
import re
import sys

# The layers, lowest first. A header belongs to the first entry whose prefix its path starts with,
# so single files placed apart from their folder come before the folder.
LAYERS = [
    # Building blocks: export macros, exceptions, the object base, colours, containers, maths.
    ["core/Export.h", "core/Exception.h", "core/Object.h", "core/RenderPhase.h", "structs/",
     "utils/adt/", "utils/FastMath.h", "utils/String.", "utils/Version.", "utils/GlobalRandom.", "utils/Sampling.h", "utils/MathConstants.h", "utils/Warps.h"],
    # The operating-system layer.
    ["misc/platform/"],
    # What hosts see: settings, properties, the logger.
    ["api/"],
    # Files, configuration text, threads.
    ["misc/io/ConfParser.", "misc/io/FileReader.", "misc/io/FileWriter.", "misc/io/ImageFiles.",
     "misc/io/ReplacingFile.", "misc/io/ExactLine.", "misc/multithreading/"],
    # Geometry, materials, maps, lights.
    ["scene/"],
    # The frame buffer and the stamp, which the renderers feed.
    ["misc/frameBuffer/", "misc/vfb/"],
    # Image filters, cameras, samplers, render passes, lighting and the renderers.
    ["components/", "utils/LightFactory."],
    # The engine object, the session, the factory; the scene export reads all of it.
    ["core/", "misc/io/"],
    # The command-line host.
    ["host/"],
]

# Upward includes that stay for now, "including file -> included header", under a line saying why
# and what is to replace them.
ALLOWED = """
# Statistics counters live in the session layer; to become a sink handed down.
api/AbstractLogger.cpp -> core/Stats.h
components/BucketRenderer.h -> core/Stats.h
components/ImageRenderer.cpp -> core/Stats.h
components/ProgressiveRenderer.h -> core/Stats.h
components/directLighting/LightingEngine.cpp -> core/Stats.h
components/gi/Integrator.cpp -> core/Stats.h
misc/multithreading/WorkerPool.cpp -> core/Stats.h
misc/vfb/RenderStamp.cpp -> core/Stats.h
scene/lights/PointLight.cpp -> core/Stats.h
scene/materials/AoShader.cpp -> core/Stats.h
# Makes components from settings on its own; to be handed what it needs.
components/BucketRenderer.h -> core/ComponentsFactory.h
components/directLighting/LightingEngine.cpp -> core/ComponentsFactory.h
misc/frameBuffer/FrameBuffer.cpp -> core/ComponentsFactory.h
# Builders read the abort flag and settings from the context; to become a BuildContext.
components/ImageRenderer.h -> core/Context.h
scene/geometry/SahBvhBuilder.cpp -> core/Context.h
scene/geometry/embree/EmbreeBvhBuilder.cpp -> core/Context.h
# Shading reaches the renderer through the session; to become a ShadingHost interface in scene/.
components/ImageRenderer.h -> core/RenderSession.h
components/directLighting/LightingEngine.cpp -> core/RenderSession.h
components/gi/Integrator.cpp -> core/RenderSession.h
components/gi/NoGiSolver.cpp -> core/RenderSession.h
components/gi/PathtracingGiSolver.cpp -> core/RenderSession.h
scene/lights/PointLight.cpp -> core/RenderSession.h
scene/materials/AoShader.cpp -> core/RenderSession.h
scene/materials/LayeredMtl.cpp -> core/RenderSession.h
scene/materials/NativeMtl.cpp -> core/RenderSession.h
# The frame buffer filters samples; initFb to be handed its filter.
misc/frameBuffer/FrameBuffer.h -> components/AbstractImageFilter.h
# The pool runs renderers; to run plain tasks.
misc/multithreading/WorkerPool.cpp -> components/AbstractRenderer.h
# Builders take the engine object; to become a BuildContext.
scene/geometry/SahBvhBuilder.cpp -> core/RivavoDizo.h
scene/geometry/embree/EmbreeBvhBuilder.cpp -> core/RivavoDizo.h
# The scene holds its camera's data.
scene/geometry/primitives/Scene.h -> components/CameraData.h
# BSDFs draw redraw numbers from the pixel sampler; to become a source declared in scene/.
scene/materials/AoShader.cpp -> components/AbstractPixelSampler.h
scene/materials/bsdf/LambertBrdf.cpp -> components/AbstractPixelSampler.h
scene/materials/bsdf/ModularBsdf.cpp -> components/AbstractPixelSampler.h
scene/materials/NativeMtl.cpp -> components/AbstractPixelSampler.h
# The global generator is a sampler generator.
utils/GlobalRandom.cpp -> components/samplers/MultiplyWithCarryRandom.h
utils/GlobalRandom.cpp -> components/samplers/UnitFloat.h
""".strip().splitlines()

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ["api", "core", "components", "scene", "misc", "structs", "utils", "host"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer(path):
    for level, prefixes in enumerate(LAYERS):
        if any(path.startswith(p) for p in prefixes):
            return level
    return None


def main():
    allowed = {line.strip() for line in ALLOWED if line.strip() and not line.startswith("#")}
    found = set()
    failures = []
    for folder in SOURCES:
        for file in sorted((ROOT / folder).rglob("*")):
            if file.suffix not in (".h", ".cpp"):
                continue
            source = file.relative_to(ROOT).as_posix()
            own = layer(source)
            if own is None:
                failures.append(f"{source}: in no layer; add its folder to LAYERS")
                continue
            for number, text in enumerate(file.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(text)
                if not match or "/" not in match.group(1):
                    continue
                header = match.group(1)
                target = layer(header)
                if target is None or target <= own:
                    continue
                pair = f"{source} -> {header}"
                if pair in allowed:
                    found.add(pair)
                else:
                    failures.append(f"{source}:{number}: includes {header}, a higher layer")
    for pair in sorted(allowed - found):
        failures.append(f"listed but gone (delete its line): {pair}")
    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} include-direction problem(s); layers in {__file__}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
