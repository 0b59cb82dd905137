#!/usr/bin/env python3
"""Compares two OpenEXR images pixel for pixel, bit for bit, with no library but zlib.

Two images are the same when they have the same channels (names and types), the same data and
display windows, and every sample has the same bits (so NaNs with equal payloads match and 0 and
-0 differ). Compression and the other header attributes (dates, software, render times) do not
count. Single-part scan-line files, uncompressed, ZIPS or ZIP, as the engine writes them.

    exr_compare.py A.exr B.exr   # exit 0: the same; 1: what differs; 2: a file it cannot read
    exr_compare.py --self-test   # the comparer on images it writes itself
"""

import struct
import sys
import tempfile
import zlib

MAGIC = 20000630
COMPRESSIONS = {0: ("none", 1), 2: ("zips", 1), 3: ("zip", 16)}
# Pixel types: (size in bytes, struct format).
TYPES = {0: (4, "I"), 1: (2, "e"), 2: (4, "f")}


class ExrError(Exception):
    pass


def read_header(data):
    magic, version = struct.unpack_from("<ii", data, 0)
    if magic != MAGIC:
        raise ExrError("not an OpenEXR file")
    if version & 0x1A00:
        raise ExrError("tiled, deep or multi-part files are not supported")
    pos, attributes = 8, {}
    while data[pos] != 0:
        end = data.index(b"\0", pos)
        name = data[pos:end].decode()
        type_end = data.index(b"\0", end + 1)
        kind = data[end + 1:type_end].decode()
        (size,) = struct.unpack_from("<i", data, type_end + 1)
        value = data[type_end + 5:type_end + 5 + size]
        attributes[name] = (kind, value)
        pos = type_end + 5 + size
    return attributes, pos + 1


def channels_of(value):
    channels, pos = [], 0
    while value[pos] != 0:
        end = value.index(b"\0", pos)
        name = value[pos:end].decode()
        pixel_type, _, x_sampling, y_sampling = struct.unpack_from("<iB3xii", value, end + 1)
        if (x_sampling, y_sampling) != (1, 1):
            raise ExrError(f"channel {name} is subsampled")
        if pixel_type not in TYPES:
            raise ExrError(f"channel {name} has an unknown pixel type {pixel_type}")
        channels.append((name, pixel_type))
        pos = end + 1 + 16
    return channels


def undo_zip(block, raw_size):
    if len(block) >= raw_size:
        return block
    t = bytearray(zlib.decompress(block))
    for i in range(1, len(t)):
        t[i] = (t[i - 1] + t[i] - 128) & 0xFF
    half = (len(t) + 1) // 2
    out = bytearray(len(t))
    out[0::2] = t[:half]
    out[1::2] = t[half:]
    return bytes(out)


def read(path):
    """(channels, data window, display window, {channel: [bytes of each line]})."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        attributes, pos = read_header(data)
        channels = channels_of(attributes["channels"][1])
        compression = attributes["compression"][1][0]
        window = struct.unpack("<4i", attributes["dataWindow"][1])
        display = struct.unpack("<4i", attributes["displayWindow"][1])
    except (KeyError, IndexError, ValueError, struct.error) as e:
        raise ExrError(f"bad header ({e})") from None
    if compression not in COMPRESSIONS:
        raise ExrError(f"compression {compression} is not supported")
    lines_per_block = COMPRESSIONS[compression][1]
    width, height = window[2] - window[0] + 1, window[3] - window[1] + 1
    blocks = (height + lines_per_block - 1) // lines_per_block
    offsets = struct.unpack_from(f"<{blocks}Q", data, pos)
    lines = {name: [None] * height for name, _ in channels}
    for offset in offsets:
        y, size = struct.unpack_from("<ii", data, offset)
        first = y - window[1]
        count = min(lines_per_block, height - first)
        raw_size = count * width * sum(TYPES[t][0] for _, t in channels)
        block = data[offset + 8:offset + 8 + size]
        block = block if compression == 0 else undo_zip(block, raw_size)
        if len(block) != raw_size:
            raise ExrError(f"the block of line {y} holds {len(block)} bytes, not {raw_size}")
        at = 0
        for line in range(first, first + count):
            for name, pixel_type in channels:
                n = width * TYPES[pixel_type][0]
                lines[name][line] = block[at:at + n]
                at += n
    return channels, window, display, lines


def differences(a, b):
    channels_a, window_a, display_a, lines_a = a
    channels_b, window_b, display_b, lines_b = b
    if channels_a != channels_b:
        return [f"channels differ: {channels_a} and {channels_b}"]
    if window_a != window_b or display_a != display_b:
        return [f"windows differ: data {window_a} and {window_b}, display {display_a} and "
                f"{display_b}"]
    found = []
    for name, pixel_type in channels_a:
        size, fmt = TYPES[pixel_type]
        count, first = 0, None
        for y, (la, lb) in enumerate(zip(lines_a[name], lines_b[name])):
            if la == lb:
                continue
            for x in range(len(la) // size):
                if la[x * size:(x + 1) * size] != lb[x * size:(x + 1) * size]:
                    count += 1
                    if first is None:
                        first = (window_a[0] + x, window_a[1] + y,
                                 struct.unpack_from("<" + fmt, la, x * size)[0],
                                 struct.unpack_from("<" + fmt, lb, x * size)[0])
        if count:
            found.append(f"channel {name}: {count} pixels differ, the first at "
                         f"({first[0]}, {first[1]}): {first[2]!r} and {first[3]!r}")
    return found


def write(path, channels, width, height, pixels, compression):
    """A test image: pixels[name] is a list of width x height values in the channel's type."""
    def attribute(name, kind, value):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value

    chlist = b"".join(n.encode() + b"\0" + struct.pack("<iB3xii", t, 0, 1, 1)
                      for n, t in channels) + b"\0"
    window = struct.pack("<4i", 0, 0, width - 1, height - 1)
    header = struct.pack("<ii", MAGIC, 2) + attribute("channels", "chlist", chlist) + \
        attribute("compression", "compression", bytes([compression])) + \
        attribute("dataWindow", "box2i", window) + attribute("displayWindow", "box2i", window) + \
        attribute("software", "string", path.encode()) + b"\0"
    lines_per_block = COMPRESSIONS[compression][1]
    blocks = []
    for first in range(0, height, lines_per_block):
        raw = b"".join(struct.pack(f"<{width}{TYPES[t][1]}",
                                   *pixels[n][y * width:(y + 1) * width])
                       for y in range(first, min(first + lines_per_block, height))
                       for n, t in channels)
        if compression:
            t = bytearray(raw[0::2] + raw[1::2])
            for i in range(len(t) - 1, 0, -1):
                t[i] = (t[i] - t[i - 1] + 128 + 256) & 0xFF
            packed = zlib.compress(bytes(t))
            raw = packed if len(packed) < len(raw) else raw
        blocks.append(struct.pack("<ii", first, len(raw)) + raw)
    at = len(header) + 8 * len(blocks)
    offsets = []
    for block in blocks:
        offsets.append(at)
        at += len(block)
    with open(path, "wb") as f:
        f.write(header + struct.pack(f"<{len(offsets)}Q", *offsets) + b"".join(blocks))


def flip_last_bit(value):
    (bits,) = struct.unpack("<I", struct.pack("<f", value))
    return struct.unpack("<f", struct.pack("<I", bits ^ 1))[0]


def self_test():
    width, height = 7, 37
    channels = [("A", 2), ("B", 2), ("G", 1), ("R", 2), ("id", 0)]
    base = {n: [((x * 31 + y * 17 + i) % 97) / 8.0 if t else (x * y + i) % 5
                for y in range(height) for x in range(width)]
            for i, (n, t) in enumerate(channels)}

    def changed(name, index, value):
        pixels = {n: list(v) for n, v in base.items()}
        pixels[name][index] = value
        return pixels

    # (what, image A, image B, same?): A is written uncompressed, B with ZIP.
    cases = [
        ("the same pixels, another compression", (channels, base), (channels, base), True),
        ("one float's last bit", (channels, base),
         (channels, changed("R", 5 * width + 3, flip_last_bit(base["R"][5 * width + 3]))), False),
        ("0 and -0", (channels, changed("A", 0, 0.0)), (channels, changed("A", 0, -0.0)), False),
        ("a pixel in the last, short block", (channels, base),
         (channels, changed("G", width * height - 1, 1000.0)), False),
        ("a uint channel", (channels, base), (channels, changed("id", 12, 99)), False),
        ("a channel fewer", (channels, base), (channels[:-1], base), False),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        for what, (channels_a, pixels_a), (channels_b, pixels_b), same in cases:
            write(f"{folder}/a.exr", channels_a, width, height, pixels_a, 0)
            write(f"{folder}/b.exr", channels_b, width, height, pixels_b, 3)
            found = differences(read(f"{folder}/a.exr"), read(f"{folder}/b.exr"))
            if (not found) != same:
                failures += 1
                print(f"{what}: expected {'no ' if same else ''}difference, got {found}",
                      file=sys.stderr)
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 3:
        print("usage: exr_compare.py A.exr B.exr | --self-test", file=sys.stderr)
        return 2
    images = []
    for path in argv[1:]:
        try:
            images.append(read(path))
        except (OSError, ExrError) as e:
            print(f"exr_compare.py: {path}: {e.strerror if isinstance(e, OSError) else e}",
                  file=sys.stderr)
            return 2
    found = differences(*images)
    for line in found:
        print(f"{argv[1]} and {argv[2]}: {line}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
