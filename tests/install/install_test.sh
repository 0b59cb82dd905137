#!/usr/bin/env bash
# Installs the build into a scratch prefix and uses it as an outside project would: the library's
# SONAME and links, the programs run from where they lie, every public header compiles alone
# against the CMake package, and the example host builds (CMake package and pkg-config) and renders.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The library: a versioned file, its SONAME link and the development link.
lib=$prefix/lib
real=$(find "$lib" -maxdepth 1 -name 'librarazo.so.*.*.*' -type f)
[ -n "$real" ] || fail "no versioned librarazo.so.X.Y.Z in $lib"
soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[[ $soname =~ ^librarazo\.so\.[0-9]+\.[0-9]+$ ]] || fail "SONAME is '$soname'"
[ "$(readlink -f "$lib/$soname")" = "$real" ] || fail "$soname does not lead to $real"
[ "$(readlink -f "$lib/librarazo.so")" = "$real" ] || fail "librarazo.so does not lead to $real"
for f in include/rarazo/core/RivavoDizo.h lib/cmake/Rarazo/RarazoConfig.cmake \
    lib/cmake/Rarazo/RarazoConfigVersion.cmake lib/pkgconfig/rarazo.pc bin/rarazo \
    share/rarazo/scenes/cornell/cornell.scn share/doc/rarazo/examples/minimal_host/main.cpp; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done

# The command line runs from the prefix (RPATH $ORIGIN), on an installed demo scene.
"$prefix/bin/rarazo" info >"$work/info.txt" || fail "rarazo info"
"$prefix/bin/rarazo" render "$prefix/share/rarazo/scenes/cornell/cornell.scn" -o "$work/cornell.exr" \
    --resolution 32x32 --passes 1 --threads 2 -q || fail "rarazo render from the prefix"
[ -s "$work/cornell.exr" ] || fail "the installed rarazo wrote no image"

# Each public header alone, against the CMake package.
cmake -S "$source/tests/install/headers" -B "$work/headers" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >"$work/headers.log" || fail "configuring the headers project"
cmake --build "$work/headers" -j2 >>"$work/headers.log" 2>&1 || {
    grep -m 20 -B2 -A6 'error' "$work/headers.log" >&2
    fail "a public header does not compile alone"
}
echo "$(find "$work/headers/alone" -name '*.cpp' | wc -l) public headers compile alone"

# The example host, as its README builds it, renders and aborts from its watchdog thread.
example=$source/examples/minimal_host
cmake -S "$example" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    >"$work/example.log" || fail "configuring the example against the package"
cmake --build "$work/example" -j2 >>"$work/example.log" 2>&1 || {
    cat "$work/example.log" >&2
    fail "building the example against the package"
}
"$work/example/minimal_host" "$work/example.exr" 1 >"$work/example.out" 2>&1 || {
    cat "$work/example.out" >&2
    fail "the example host failed"
}
grep -q 'aborted' "$work/example.out" || fail "the example's watchdog did not abort: $(cat "$work/example.out")"
[ -s "$work/example.exr" ] || fail "the example wrote no image"

# The same example through pkg-config, as a Makefile would build it.
flags=$(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs rarazo) || fail "pkg-config rarazo"
# shellcheck disable=SC2086 # the flags are words
c++ -O1 "$example/main.cpp" $flags -Wl,-rpath,"$lib" -o "$work/pc_host" || fail "building with pkg-config's flags"
"$work/pc_host" "$work/pc.exr" 0.5 >/dev/null 2>&1 || fail "the pkg-config build failed to run"
echo "installed package OK: $soname, the example host rendered"
