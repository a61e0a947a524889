#!/usr/bin/python3
# Developer aid: writes the BIFF2 (Excel 2.1) fixtures record by record, since no program at
# hand saves that generation. Run it in this folder, then refresh the expected dumps:
#   ./make_biff2_fixtures.py
#   for f in biff2_*.xls; do b=${f%.xls}
#     orla-dump $f > $b.dump; orla-dump --meta $f > $b.meta; orla-dump --styles $f > $b.styles
#   done; orla-dump --records biff2_1904_cp1251.xls > biff2_1904_cp1251.records
# and check the values against another reader, e.g. python3-xlrd (open_workbook(f,
# formatting_info=True)), which reads this generation's cells, fonts, formats and XFs.
import struct


def rec(rid, data=b""):
    return struct.pack("<HH", rid, len(data)) + data


def cell_head(row, col, xf=0, b2=0, b3=0):
    return struct.pack("<HHBBB", row, col, xf, b2, b3)


def text8(s, codepage):
    b = s.encode(codepage)
    return bytes([len(b)]) + b


def font(name, height, flags=0, codepage="cp1252"):
    return rec(0x0031, struct.pack("<HH", height, flags) + text8(name, codepage))


def fontcolor(index):
    return rec(0x0045, struct.pack("<H", index))


def fmt(code, codepage="cp1252"):
    return rec(0x001E, text8(code, codepage))


def xf(font=0, numfmt=0, locked=True, hidden=False, b3=0):
    b2 = numfmt | (0x40 if locked else 0) | (0x80 if hidden else 0)
    return rec(0x0043, bytes([font, 0, b2, b3]))


def number(row, col, value, xf=0):
    return rec(0x0003, cell_head(row, col, xf) + struct.pack("<d", value))


def integer(row, col, value, xf=0):
    return rec(0x0002, cell_head(row, col, xf) + struct.pack("<H", value))


def label(row, col, s, xf=0, codepage="cp1252"):
    return rec(0x0004, cell_head(row, col, xf) + text8(s, codepage))


def boolerr(row, col, value, is_error, xf=0):
    return rec(0x0005, cell_head(row, col, xf) + bytes([value, 1 if is_error else 0]))


def blank(row, col, xf=0):
    return rec(0x0001, cell_head(row, col, xf))


def formula(row, col, result, tokens, xf=0):
    return rec(0x0006, cell_head(row, col, xf) + result + bytes([1, len(tokens)]) + tokens)


def num_result(v):
    return struct.pack("<d", v)


def special_result(kind, value=0):
    return bytes([kind, 0, value, 0, 0, 0, 0xFF, 0xFF])


def string_rec(s, codepage="cp1252"):
    return rec(0x0207, text8(s, codepage))


# Formula tokens (cell operands: row word with the relative flags in bits 14-15, column byte).
def ref_v(row, col):
    return bytes([0x44]) + struct.pack("<HB", row | 0xC000, col)


def area(r1, c1, r2, c2):
    return bytes([0x25]) + struct.pack("<HHBB", r1 | 0xC000, r2 | 0xC000, c1, c2)


def tint(v):
    return bytes([0x1E]) + struct.pack("<H", v)


def tstr(s):
    return bytes([0x17]) + text8(s, "cp1252")


def func_var(argc, index):
    return bytes([0x42, argc, index])


def margin(rid, inches):
    return rec(rid, struct.pack("<d", inches))


BOF = rec(0x0009, struct.pack("<HH", 0, 0x0010))
EOF = rec(0x000A)


def window2(grid=1, headers=1, frozen=0):
    return rec(0x003E, bytes([0, grid, headers, frozen, 1]) + struct.pack("<HHBI", 0, 0, 1, 0))


def selection():
    return rec(0x001D, bytes([3]) + struct.pack("<HHHH", 0, 0, 0, 1) + struct.pack("<HHBB", 0, 0, 0, 0))


def row(index, height, xf=None):
    head = struct.pack("<HHHHH", index, 0, 8, height, 0)
    if xf is None:
        return rec(0x0008, head + bytes([0]) + struct.pack("<H", 0))
    return rec(0x0008, head + bytes([1]) + struct.pack("<H", 0) + bytes([xf & 0x3F, 0, 0]) +
               struct.pack("<H", xf))


def basic():
    """Values of every kind, formulas with each result kind, fonts, formats, XFs up to 70,
    rows, columns, column defaults, header and footer, margins and a comment."""
    r = [BOF, rec(0x0042, struct.pack("<H", 1252))]
    r.append(rec(0x0025, struct.pack("<H", 255)))
    r += [font("Arial", 200), fontcolor(0x7FFF)]
    r += [font("Arial", 200, 0x01), fontcolor(0x7FFF)]
    r += [font("Arial", 200, 0x02), fontcolor(2)]                 # italic red
    r += [font("Times New Roman", 240, 0x04), fontcolor(4)]      # underlined blue
    r += [font("Courier New", 180, 0x08), fontcolor(0x7FFF)]     # file index 5
    r += [rec(0x0014, text8("&CHeader text", "cp1252")), rec(0x0015, text8("Page &P", "cp1252"))]
    r += [margin(0x0026, 0.5), margin(0x0027, 0.5), margin(0x0028, 1.0), margin(0x0029, 1.0)]
    r.append(rec(0x001F, struct.pack("<H", 6)))
    r += [fmt("General"), fmt("0.00"), fmt("0%"), fmt("yyyy-mm-dd"), fmt('#,##0.00 "€"'),
          fmt("hh:mm")]
    r += [
        xf(),                                   # 0 default
        xf(numfmt=3),                           # 1 date
        xf(numfmt=1),                           # 2 0.00
        xf(font=1),                             # 3 bold
        xf(font=2, b3=0x02 | 0x78),             # 4 italic red, centred, four borders
        xf(b3=0x80),                            # 5 shaded
        xf(numfmt=2),                           # 6 percent
        xf(font=5),                             # 7 Courier (fifth FONT)
        xf(locked=False, hidden=True),          # 8 unlocked, formula hidden
        xf(numfmt=4, font=3, b3=0x03),          # 9 currency, underlined blue, right
        xf(numfmt=5),                           # 10 time
    ]
    r += [xf()] * (70 - 11)                     # 11..69
    r.append(xf(numfmt=1, b3=0x01))             # 70: 0.00, left
    r.append(rec(0x0000, struct.pack("<HHHH", 0, 14, 0, 4)))
    r.append(rec(0x0024, bytes([0, 0]) + struct.pack("<H", 15 * 256)))
    r.append(rec(0x0024, bytes([2, 3]) + struct.pack("<H", 20 * 256)))
    r.append(rec(0x0020, struct.pack("<HH", 5, 7) + bytes([0, 1, 0x02]) + struct.pack("<H", 0)))
    r += [row(0, 0x8000 | 300), row(2, 400), row(10, 255, xf=3)]
    r += [
        number(0, 0, 1.5),
        formula(0, 1, num_result(3.0), ref_v(0, 0) + tint(2) + bytes([0x05])),
        label(0, 2, "centred", xf=4),
        integer(1, 0, 42, xf=2),
        formula(1, 1, special_result(0), ref_v(3, 0) + tstr("x") + bytes([0x08])),
        string_rec("plainx"),
        number(2, 0, -3.25, xf=9),
        formula(2, 1, special_result(1, 1), ref_v(0, 0) + tint(1) + bytes([0x0D])),
        label(3, 0, "plain"),
        formula(3, 1, special_result(2, 0x07), tint(1) + tint(0) + bytes([0x06])),
        label(4, 0, "Ä€ cp1252", xf=3),
        formula(4, 1, num_result(40.25), area(0, 0, 2, 0) + func_var(1, 4), xf=2),
        boolerr(5, 0, 1, False),
        boolerr(6, 0, 0x2A, True),
        number(7, 0, 45000, xf=1),
        blank(8, 0, xf=5),
        number(9, 0, 0.25, xf=6),
        label(10, 0, "Courier", xf=7),
        number(10, 1, 0.75, xf=10),
        rec(0x0044, struct.pack("<H", 70)),
        number(11, 0, 2.5, xf=63),
        label(12, 0, "hidden formula", xf=8),
        number(13, 3, 123456.789, xf=9),
    ]
    r.append(rec(0x001C, struct.pack("<HHH", 0, 0, 9) + b"A comment"))
    r += [rec(0x003D, struct.pack("<HHHHB", 0, 105, 13215, 7005, 0)), window2(), selection(), EOF]
    return b"".join(r)


def mac_cyrillic():
    """1904 dates, code page 1251 (cell, format and font name), protection and password,
    frozen panes off with grid lines hidden."""
    cp = "cp1251"
    r = [BOF, rec(0x0042, struct.pack("<H", 1251)), rec(0x0022, struct.pack("<H", 1))]
    r += [font("Ариал", 200, codepage=cp), fontcolor(0x7FFF)]
    r += [fmt("General"), fmt("dd.mm.yyyy"), fmt('0.00 "руб"', cp)]
    r += [xf(), xf(numfmt=1), xf(numfmt=2)]
    r += [rec(0x0012, struct.pack("<H", 1)), rec(0x0013, struct.pack("<H", 0x0ABC))]
    r += [
        number(0, 0, 42429, xf=1),                 # 2020-03-01 in the 1904 system
        label(1, 0, "Привет", codepage=cp),
        number(2, 0, 12.5, xf=2),
        formula(3, 0, num_result(42430), ref_v(0, 0) + tint(1) + bytes([0x03]), xf=1),
    ]
    r += [window2(grid=0), EOF]
    return b"".join(r)


for name, data in (("biff2_basic.xls", basic()), ("biff2_1904_cp1251.xls", mac_cyrillic())):
    with open(name, "wb") as f:
        f.write(data)
