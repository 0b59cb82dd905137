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
    # Building blocks: export macros, exceptions, the failed-check report, the object base, the
    # statistics counters, colours, containers, maths, and the plain generators the samplers and
    # the engine-wide generator share.
    ["core/Export.h", "core/Exception.h", "core/Object.h", "core/RenderPhase.h", "core/Assertion.",
     "core/StatCounters.", "structs/",
     "utils/adt/", "utils/FastMath.h", "utils/String.", "utils/Version.", "utils/GlobalRandom.",
     "utils/Sampling.h", "utils/MathConstants.h", "utils/Warps.h", "utils/Distribution1D.h",
     "components/samplers/MultiplyWithCarryRandom.", "components/samplers/UnitFloat.h",
     "components/samplers/JenkinsMix.h"],
    # The operating-system layer.
    ["misc/platform/"],
    # What hosts see: settings, properties, the logger.
    ["api/"],
    # Files, configuration text, threads.
    ["misc/io/ConfParser.", "misc/io/FileReader.", "misc/io/FileWriter.", "misc/io/ImageFiles.",
     "misc/io/ReplacingFile.", "misc/io/ExrFileStream.h", "misc/io/ExactLine.",
     "misc/multithreading/"],
    # Geometry, materials, maps, lights, the sky and sun models, and the camera description the
    # scene carries (plain data; the cameras made from it are components).
    ["scene/", "components/CameraData.h", "misc/sky/"],
    # The frame buffer and the stamp, which the renderers feed, and the interface of the image
    # filters the frame buffer splats through (the filters themselves are components).
    ["misc/frameBuffer/", "misc/vfb/", "components/AbstractImageFilter.h"],
    # Image filters, cameras, samplers, render passes, lighting and the renderers.
    ["components/", "utils/LightFactory."],
    # The engine object, the session, the factory; the scene export reads all of it.
    ["core/", "misc/io/"],
    # The command-line host.
    ["host/"],
    # The Python module, a host that shares the command line's scene reader and outputs.
    ["python/"],
]

# Upward includes that stay for now, "including file -> included header", under a line saying why
# and what is to replace them.
ALLOWED = """
""".strip().splitlines()

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ["api", "core", "components", "scene", "misc", "structs", "utils", "host", "python"]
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
