#!/usr/bin/env python3
"""Writes a copy of a TrueType font under another family name.

Usage: rename_font_family.py SOURCE TARGET FAMILY SUBFAMILY

The name table's family (1), subfamily (2), unique id (3), full name (4),
PostScript name (6) and typographic family and subfamily (16, 17) are
rewritten in every platform's records, so that every font system sees the
same names; outlines, metrics and the 'kern' table stay as they are.
"""
import sys

from fontTools.ttLib import TTFont


def main() -> int:
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source, target, family, subfamily = sys.argv[1:]
    full = family if subfamily == "Regular" else f"{family} {subfamily}"
    postscript = f"{family}-{subfamily}".replace(" ", "")
    names = {
        1: family,
        2: subfamily,
        3: f"{full}; test copy",
        4: full,
        6: postscript,
        16: family,
        17: subfamily,
    }
    font = TTFont(source)
    table = font["name"]
    # Every record of these ids goes first, in whatever platform or language
    # it was written, so that no system finds the old family here; the
    # WWS names (21, 22) and the Macintosh compatible full name (18) too.
    table.names = [r for r in table.names if r.nameID not in (*names, 18, 21, 22)]
    for name_id, text in names.items():
        table.setName(text, name_id, 3, 1, 0x409)  # Windows, Unicode BMP, en-US
        table.setName(text, name_id, 1, 0, 0)  # Macintosh, Roman, English
    font.save(target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
