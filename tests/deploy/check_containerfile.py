#!/usr/bin/env python3
"""Checks deploy/Containerfile, which cannot be built without a registry to pull its base from.

What is checked is what would make the image differ from the machines the project is tested on,
or not run:
- the base is Debian 12 (debian:12-slim) and there is one stage;
- the repository is copied, and packages come from scripts/setup.sh only (no apt-get install,
  pip or downloads in the file itself), apt's lists are removed in the layer that made them;
- scripts/build.sh builds a Release;
- the entrypoint is the rarazo binary in the build folder the build wrote, and the clean-up of
  that folder keeps the binary and librarazo.so (found through the build folder's run path);
- every RUN's shell script parses.

    check_containerfile.py FILE             # exit 1 with one line per fault
    check_containerfile.py FILE --self-test # every fault of a table of broken copies is caught
"""

import json
import posixpath
import re
import subprocess
import sys


def instructions(text):
    """(KEYWORD, argument) pairs, continuation lines joined, comments dropped."""
    result, current = [], ""
    for line in text.splitlines():
        if not current and (not line.strip() or line.lstrip().startswith("#")):
            continue
        if line.rstrip().endswith("\\"):
            current += line.rstrip()[:-1] + " "
            continue
        current += line
        keyword, _, argument = current.strip().partition(" ")
        result.append((keyword.upper(), argument.strip()))
        current = ""
    if current:
        result.append(("?", current))
    return result


def check(text):
    errors = []
    steps = instructions(text)
    bases = [a for k, a in steps if k == "FROM"]
    if len(bases) != 1 or not re.fullmatch(r"(docker\.io/(library/)?)?debian:12-slim", bases[0]):
        errors.append(f"the base is not one debian:12-slim stage: {bases}")
    workdir, copied_to, build_dir = "/", None, None
    runs = []
    for keyword, argument in steps:
        if keyword == "WORKDIR":
            workdir = posixpath.join(workdir, argument)
        elif keyword == "COPY" and argument.split()[:1] == ["."]:
            copied_to = posixpath.normpath(posixpath.join(workdir, argument.split()[1]))
        elif keyword == "RUN":
            runs.append(argument)
            if "scripts/build.sh" in argument:
                build_dir = posixpath.join(workdir, "build")
    if copied_to is None:
        errors.append("the repository is not copied into the image (COPY . DIR)")
    script = "\n".join(runs)
    if "scripts/setup.sh" not in script:
        errors.append("the packages are not installed by scripts/setup.sh")
    if re.search(r"\b(apt-get|apt|aptitude|dpkg)\s+(-\S+\s+)*install\b|\bpip3?\s+install\b"
                 r"|\bcurl\b|\bwget\b", script):
        errors.append("a package or file is installed by hand rather than by scripts/setup.sh")
    if not re.search(r"scripts/build\.sh[^&;]*-DCMAKE_BUILD_TYPE=Release", script):
        errors.append("scripts/build.sh does not build a Release")
    setup_runs = [r for r in runs if "scripts/setup.sh" in r]
    if not any("rm -rf /var/lib/apt/lists" in r for r in setup_runs):
        errors.append("apt's lists are not removed in the layer that installs the packages")
    for run in runs:
        if not run.startswith("["):
            result = subprocess.run(["sh", "-n"], input=run, text=True, capture_output=True)
            if result.returncode:
                errors.append(f"a RUN does not parse: {result.stderr.strip()}")
    entry = [a for k, a in steps if k == "ENTRYPOINT"]
    try:
        entry = json.loads(entry[-1]) if entry else []
    except json.JSONDecodeError:
        entry = []
    binary = posixpath.join(build_dir, "rarazo") if build_dir else None
    if not entry or entry[0] != binary:
        errors.append(f"the entrypoint {entry[:1]} is not the built binary {binary}")
    for keep in ("rarazo", "librarazo.so"):
        clean = re.search(r"find build\b[^&;]*-exec rm", script)
        if clean and f"! -name {keep}" not in clean.group(0) and \
                f"! -name '{keep}*'" not in clean.group(0):
            errors.append(f"the build folder's clean-up removes {keep}")
    return errors


# Faults each of which the check must report.
BREAKAGES = [
    ("another base", lambda t: t.replace("debian:12-slim", "debian:11-slim")),
    ("a second stage", lambda t: t.replace("WORKDIR /work\n", "FROM debian:12-slim\n")),
    ("no setup script", lambda t: t.replace("scripts/setup.sh", "true")),
    ("a package installed by hand",
     lambda t: t.replace("scripts/setup.sh \\", "scripts/setup.sh && apt-get install -y git \\")),
    ("a debug build", lambda t: t.replace("=Release", "=Debug")),
    ("apt's lists kept", lambda t: t.replace("rm -rf /var/lib/apt/lists/*", "true")),
    ("the repository not copied", lambda t: t.replace("COPY . .", "COPY scripts scripts")),
    ("an entrypoint that does not exist",
     lambda t: t.replace('ENTRYPOINT ["/opt/rarazo/build/rarazo"]', 'ENTRYPOINT ["rarazo"]')),
    ("the library removed", lambda t: t.replace("! -name 'librarazo.so*' ", "")),
    ("a RUN that does not parse", lambda t: t.replace("&& apt-get clean", "&& && apt-get clean")),
]


def self_test(text):
    failures = [f"the file itself: {e}" for e in check(text)]
    for what, breakage in BREAKAGES:
        broken = breakage(text)
        if broken == text:
            failures.append(f"the breakage does not apply: {what}")
        elif not check(broken):
            failures.append(f"not caught: {what}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(BREAKAGES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] != "--self-test"):
        print("usage: check_containerfile.py FILE [--self-test]", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        text = f.read()
    if len(argv) == 3:
        return self_test(text)
    errors = check(text)
    for error in errors:
        print(f"{argv[1]}: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
