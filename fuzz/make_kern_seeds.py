#!/usr/bin/env python3
"""Writes the seed inputs of kern_table_fuzz: each is a glyph pair (two
big-endian u16) followed by a small 'kern' table, for formats 0, 2 and 3
under the version 0 and the version 1 header. Run from the repository root."""
import pathlib
import struct

OUT = pathlib.Path("fuzz/corpus/kern_table_fuzz")


def u16(*values):
    return b"".join(struct.pack(">H", v & 0xFFFF) for v in values)


def format0(pairs):
    data = u16(len(pairs), 0, 0, 0)
    for left, right, value in pairs:
        data += u16(left, right, value)
    return data


def format2(header):
    # Left glyphs 10..12 in rows 0, 1, 1; right glyphs 20..21 in columns 0, 1.
    left = header + 8
    right = left + 4 + 3 * 2
    array = right + 4 + 2 * 2
    row = 4
    return (u16(row, left, right, array) + u16(10, 3, array, array + row, array + row)
            + u16(20, 2, 0, 2) + u16(-10, -20, -30, 0))


def format3():
    # Glyphs 0..4; two classes a side; values {0, -50, 40}.
    return (u16(5) + bytes([3, 2, 2, 0]) + u16(0, -50, 40)
            + bytes([0, 1, 0, 1, 0]) + bytes([0, 0, 1, 1, 0]) + bytes([0, 1, 2, 1]))


def version0(subtables):
    data = u16(0, len(subtables))
    for fmt, body in subtables:
        data += u16(0, 6 + len(body), (fmt << 8) | 1) + body
    return data


def version1(subtables):
    data = struct.pack(">II", 0x00010000, len(subtables))
    for fmt, body in subtables:
        data += struct.pack(">I", 8 + len(body)) + u16(fmt, 0) + body
    return data


PAIRS = [(1, 2, -5), (1, 7, 12), (3, 4, -9), (300, 2, -300)]
SEEDS = {
    "v0_format0": (u16(1, 2), version0([(0, format0(PAIRS))])),
    "v1_format0": (u16(3, 4), version1([(0, format0(PAIRS))])),
    "v0_format2": (u16(10, 21), version0([(2, format2(6))])),
    "v1_format2": (u16(12, 20), version1([(2, format2(8))])),
    "v0_format3": (u16(1, 2), version0([(3, format3())])),
    "v1_format3": (u16(4, 3), version1([(3, format3())])),
    "v1_three_formats": (u16(1, 0), version1([(0, format0(PAIRS)), (2, format2(8)), (3, format3())])),
    "v0_truncated": (u16(1, 2), version0([(0, format0(PAIRS))])[:-3]),
}

OUT.mkdir(parents=True, exist_ok=True)
for name, (pair, table) in SEEDS.items():
    (OUT / name).write_bytes(pair + table)
