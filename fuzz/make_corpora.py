#!/usr/bin/env python3
"""Builds the seed corpora of the reader fuzz targets from the demo scenes.

    fuzz/make_corpora.py OUTDIR

writes OUTDIR/scn, OUTDIR/obj, OUTDIR/mtl and OUTDIR/conf (one seed per file, each a few
kilobytes at most),
adding the hand-written seeds of fuzz/corpus/. The demo scenes' include and mtllib names are
rewritten to the names the targets give their files (see the targets' comments).
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCENES = os.path.join(ROOT, "scenes")
MAX_LINES = 120  # keeps large generated files to their first statements


def head(path):
    with open(path) as f:
        return "".join(f.readlines()[:MAX_LINES])


def main():
    out = sys.argv[1]
    for kind in ("scn", "obj", "mtl", "conf"):
        os.makedirs(os.path.join(out, kind), exist_ok=True)

    def seed(kind, name, text):
        with open(os.path.join(out, kind, name), "w") as f:
            f.write(text)

    for scene in sorted(os.listdir(SCENES)):
        folder = os.path.join(SCENES, scene)
        files = {ext: os.path.join(folder, f"{scene}.{ext}") for ext in ("scn", "obj", "mtl", "conf")}
        if not all(os.path.exists(p) for p in files.values()):
            continue
        obj = head(files["obj"])
        mtl = head(files["mtl"])
        scn = re.sub(r"include (conf|mtl|obj)\s+\S+", lambda m: f"include {m.group(1)} a.{m.group(1)}",
                     head(files["scn"]))
        conf = head(files["conf"])
        # The scene target: s.scn, a.obj, a.mtl and a.conf separated by "%%" lines.
        seed("scn", scene, "\n%%\n".join([scn, re.sub(r"mtllib .*", "mtllib a.mtl", obj), mtl, conf]))
        # The OBJ target names its fixed material file m.mtl.
        seed("obj", scene, re.sub(r"mtllib .*", "mtllib m.mtl", obj))
        seed("mtl", scene, mtl)
        seed("conf", scene, conf)

    corpus = os.path.join(ROOT, "fuzz", "corpus")
    for kind in ("scn", "obj", "mtl", "conf"):
        folder = os.path.join(corpus, kind)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name)) as f:
                seed(kind, "extra-" + name, f.read())


if __name__ == "__main__":
    main()
