#!/usr/bin/env bash
# Makes the Debian package (cpack -G DEB) and installs it on a clean Debian 12: a minimal system
# made by debootstrap in a scratch folder, where apt resolves the package's dependencies. Then the
# installed programs must run there: `rarazo info`, a render of an installed demo scene, and the
# Python module's import. Needs root and Debian's mirror, so CI runs it (.ci/run), not ctest.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d /var/tmp/rarazo-deb.XXXXXX)
root=$work/root
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
command -v debootstrap >/dev/null || fail "debootstrap is not installed"

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) || {
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB"
}
deb=$(find "$work/package" -maxdepth 1 -name 'rarazo_*.deb')
[ -n "$deb" ] || fail "cpack made no rarazo_*.deb"
echo "package: $(basename "$deb"), $(du -h "$deb" | cut -f1)"
dpkg-deb --field "$deb" Depends

mirror=${RARAZO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
    tail -20 "$work/debootstrap.log" >&2
    fail "debootstrap of a clean Debian 12 from $mirror"
}
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The host's apt settings for reaching the mirror (a snapshot mirror's dates, say).
cp /etc/apt/apt.conf.d/99* "$root/etc/apt/apt.conf.d/" 2>/dev/null || true
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
in_root apt-get update -qq >"$work/apt.log" 2>&1 || fail "apt-get update in the clean system"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 || {
    tail -30 "$work/apt.log" >&2
    fail "installing the package on a clean Debian 12"
}

in_root rarazo info >"$work/info.txt" || fail "rarazo info on the clean system"
head -3 "$work/info.txt"
in_root rarazo render /usr/share/rarazo/scenes/cornell/cornell.scn -o /tmp/cornell.exr \
    --resolution 64x64 --passes 2 -q || fail "rarazo render on the clean system"
for f in cornell.exr cornell.png; do
    [ -s "$root/tmp/$f" ] || fail "the render on the clean system wrote no $f"
done
in_root python3 -c "import rarazo; print('python module:', rarazo.__doc__.splitlines()[0])" ||
    fail "python3 -c 'import rarazo' on the clean system"
in_root python3 -c "
import rarazo
scene = rarazo.load_scene('/usr/share/rarazo/scenes/cornell/cornell.scn')
result = scene.render({'image.width': 32, 'image.height': 32}, passes=1)
assert result.beauty.shape == (32, 32, 3) and result.beauty.mean() > 0, result.beauty.shape
print('python render:', result.beauty.shape)" || fail "a render from Python on the clean system"
echo "the package installs and runs on a clean Debian 12"
