#!/usr/bin/env python3
"""Writes the damaged compound files of tests/formats/cfb/data/damaged.

Each file is a small valid compound file, built here byte by byte, with one fault. The test
table in damaged_test.cpp names the message each one must raise. Run from any directory:
    python3 tests/formats/cfb/data/make_damaged.py
"""
import os
import struct

FREE, END, FATS, DIFS, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC, 0xFFFFFFFF
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "damaged")


def pattern(n):
    return bytes((i * 7 + i // 251) & 0xFF for i in range(n))


def entry(name, kind, left=NOSTREAM, right=NOSTREAM, child=NOSTREAM, start=END, size=0):
    raw = name.encode("utf-16-le")
    e = raw + b"\0" * (64 - len(raw))
    e += struct.pack("<HBB", len(raw) + 2 if name else 0, kind, 1)
    e += struct.pack("<III", left, right, child) + b"\0" * 20 + b"\0" * 16
    e += struct.pack("<III", start, size, 0)
    assert len(e) == 128
    return e


class File:
    """Sector 0 FAT, 1 directory, 2 MiniFAT, 3 mini stream, 4-13 "Workbook" (5000 bytes);
    "Small" (100 bytes) in mini sectors 0-1."""

    def __init__(self):
        self.fat = [FATS, END, END, END] + list(range(5, 14)) + [END]
        self.fat += [FREE] * (128 - len(self.fat))
        self.dir = [
            dict(name="Root Entry", kind=5, child=1, start=3, size=128),
            dict(name="Workbook", kind=2, left=2, start=4, size=5000),
            dict(name="Small", kind=2, start=0, size=100),
        ]
        self.minifat = [1, END] + [FREE] * 126
        self.header = dict(version=3, shift=9, mini=6, cutoff=4096, ndifat=0, firstdifat=END,
                           difat=[0] + [FREE] * 108)
        self.extra = []  # sectors after 13

    def build(self):
        h = self.header
        out = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b"\0" * 16
        out += struct.pack("<HHHHH", 0x3E, h["version"], 0xFFFE, h["shift"], h["mini"]) + b"\0" * 6
        out += struct.pack("<IIIIIIIII", 0, 1, 1, 0, h["cutoff"], 2, 1, h["firstdifat"], h["ndifat"])
        out += struct.pack("<109I", *h["difat"])
        assert len(out) == 512
        out += struct.pack("<128I", *self.fat)
        d = b"".join(entry(**e) for e in self.dir)
        out += d + b"\0" * (512 - len(d))
        out += struct.pack("<128I", *self.minifat)
        out += pattern(100) + b"\0" * 28 + b"\xFF" * 384
        data = pattern(5000)
        out += data + b"\0" * (5120 - len(data))
        for s in self.extra:
            out += s
        return out


def write(name, f):
    data = f.build() if isinstance(f, File) else f
    with open(os.path.join(OUT, name + ".cfb"), "wb") as fh:
        fh.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("valid", File())

    f = File(); f.fat[13] = 4; write("fat_cycle", f)
    f = File(); f.fat[2] = 2; write("minifat_chain_cycle", f)
    f = File(); f.minifat[0] = 0; write("minifat_link_cycle", f)
    f = File()
    f.header.update(firstdifat=14, ndifat=1)
    f.fat[14] = DIFS
    f.extra = [struct.pack("<128I", *([FREE] * 127 + [14]))]
    write("difat_cycle", f)
    f = File(); f.fat[5] = 5000; write("fat_id_past_end", f)
    f = File(); f.header["difat"][0] = 77777; write("difat_id_past_end", f)
    f = File(); f.header["difat"][0] = FREE; write("difat_freesect", f)
    f = File(); f.minifat[0] = 900; write("minifat_id_past_end", f)
    f = File(); f.dir[0].update(child=2); f.dir[2].update(left=2, right=1); write("sibling_cycle", f)
    f = File(); f.dir[0].update(child=50); write("child_out_of_range", f)
    f = File(); f.header["shift"] = 0; write("sector_shift_0", f)
    f = File(); f.header["shift"] = 31; write("sector_shift_31", f)
    f = File(); f.fat[5] = END; f.dir[1].update(size=0xFFFFFFFF); write("size_ffffffff", f)
    full = File().build()
    write("cut_in_half", full[: len(full) // 2])


if __name__ == "__main__":
    main()
