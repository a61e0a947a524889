#!/usr/bin/env python3
"""Developer check of compound files written by the library against two independent readers.

    ORLA_CFB_WRITE_PEERS=/tmp/peers build/test/tests/test_formats --gtest_filter='CfbPeers.*'
    /usr/bin/python3 tests/formats/cfb/data/check_peers.py /tmp/peers

For every workbook_N.cfb: olefile (strict about incorrect structures) must list only
"Workbook", and olefile and xlrd's compound-document reader must both return the N bytes of
the generated pattern; every unused directory slot must link nowhere (sibling and child ids
0xFFFFFFFF), as strict readers that walk all slots expect. Needs python3-olefile and python3-xlrd; CI never runs this.
"""
import glob
import os
import sys

import struct

import olefile
import xlrd.compdoc


def pattern(n):
    return bytes((i * 7 + i // 251 + i // 65536) & 0xFF for i in range(n))


def unused_slots_link_nowhere(ole, data):
    sector = ole.first_dir_sector
    size = ole.sectorsize
    while sector < 0xFFFFFFFA:
        at = (sector + 1) * size
        for slot in range(size // 128):
            entry = data[at + 128 * slot:at + 128 * (slot + 1)]
            if entry[66] == 0 and struct.unpack("<III", entry[68:80]) != (0xFFFFFFFF,) * 3:
                return False
        sector = ole.fat[sector]
    return True


def main(folder):
    failures = 0
    for path in sorted(glob.glob(os.path.join(folder, "workbook_*.cfb"))):
        n = int(os.path.basename(path)[len("workbook_"):-len(".cfb")])
        data = open(path, "rb").read()
        ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
        listed = ole.listdir()
        a = ole.openstream("Workbook").read()
        b = bytes(xlrd.compdoc.CompDoc(data, logfile=open(os.devnull, "w")).get_named_stream("Workbook"))
        ok = listed == [["Workbook"]] and a == b == pattern(n) and unused_slots_link_nowhere(ole, data)
        failures += not ok
        print("%-24s %8d bytes  %s" % (os.path.basename(path), len(data), "ok" if ok else "FAILED"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
