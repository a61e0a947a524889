#!/usr/bin/python3
# Developer aid: writes the BIFF3 (Excel 3) and BIFF4 (Excel 4) fixtures record by record, from
# the documented record layouts, since no program at hand saves those generations. Run it in
# this folder, then check them against other readers and refresh the expected dumps:
#   ./make_biff34_fixtures.py
#   python3 -c 'import xlrd; ...'   (python3-xlrd reads both generations, formatting_info=True)
#   soffice --headless --convert-to csv biff3_basic.xls   (LibreOffice opens them too)
#   for b in biff3_basic biff4_basic; do
#     orla-dump $b.xls > $b.dump; orla-dump --meta $b.xls > $b.meta
#     orla-dump --styles $b.xls > $b.styles
#   done
import struct


def rec(rid, data=b""):
    return struct.pack("<HH", rid, len(data)) + data


def text8(s, n=1):
    b = s.encode("cp1252")
    return struct.pack("<B" if n == 1 else "<H", len(b)) + b


def bof(version, kind=0x0010):
    return rec(0x0209 if version == 3 else 0x0409, struct.pack("<HHH", 0, kind, 0))


EOF_ = rec(0x000A)


def font(name, height, flags=0, color=0x7FFF):
    return rec(0x0231, struct.pack("<HHH", height, flags, color) + text8(name))


def fmt(version, code):
    return rec(0x001E, text8(code)) if version == 3 else rec(0x041E, b"\0\0" + text8(code))


def xf(version, font=0, numfmt=0, locked=True, hidden=False, halign=0, valign=2, wrap=False,
       pattern=0, fg=0, bg=0, lines=(0, 0, 0, 0), line_color=0, style=False):
    prot = (1 if locked else 0) | (2 if hidden else 0) | (4 if style else 0)
    parent = 0xFFF if style else 0
    align = halign | (8 if wrap else 0)
    fill = pattern | (fg << 6) | (bg << 11)
    border = 0
    for i, s in enumerate(lines):  # top, left, bottom, right
        border |= (s | (line_color << 3)) << (8 * i)
    if version == 3:
        body = struct.pack("<BBBBH", font, numfmt, prot, 0xFC, align | (parent << 4))
    else:
        body = struct.pack("<BBHBB", font, numfmt, prot | (parent << 4), align | (valign << 4), 0xFC)
    return rec(0x0243 if version == 3 else 0x0443, body + struct.pack("<HI", fill, border))


def head(row, col, xf):
    return struct.pack("<HHH", row, col, xf)


def number(row, col, value, xf=1):
    return rec(0x0203, head(row, col, xf) + struct.pack("<d", value))


def rk(row, col, value, xf=1):
    return rec(0x027E, head(row, col, xf) + struct.pack("<I", (value << 2) | 2))


def label(row, col, s, xf=1):
    return rec(0x0204, head(row, col, xf) + text8(s, 2))


def boolerr(row, col, value, is_error, xf=1):
    return rec(0x0205, head(row, col, xf) + bytes([value, 1 if is_error else 0]))


def blank(row, col, xf=1):
    return rec(0x0201, head(row, col, xf))


def formula(version, row, col, result, tokens, xf=1):
    return rec(0x0206 if version == 3 else 0x0406,
               head(row, col, xf) + result + struct.pack("<HH", 0, len(tokens)) + tokens)


def num_result(v):
    return struct.pack("<d", v)


def special_result(kind, value=0):
    return bytes([kind, 0, value, 0, 0, 0, 0xFF, 0xFF])


def string_rec(s):
    return rec(0x0207, text8(s, 2))


# Formula tokens: cell operands are a row word with the relative flags in bits 14-15 and a
# column byte; function numbers are one byte in BIFF3 (as in BIFF2), a word in BIFF4. (Checked
# with LibreOffice, which computes formulas read with the wrong width as errors.)
def ref_v(row, col):
    return bytes([0x44]) + struct.pack("<HB", row | 0xC000, col)


def area(r1, c1, r2, c2):
    return bytes([0x25]) + struct.pack("<HHBB", r1 | 0xC000, r2 | 0xC000, c1, c2)


def tint(v):
    return bytes([0x1E]) + struct.pack("<H", v)


def tnum(v):
    return bytes([0x1F]) + struct.pack("<d", v)


def tstr(s):
    return bytes([0x17]) + text8(s)


def func_number(version, index):
    return bytes([index]) if version == 3 else struct.pack("<H", index)


def func(version, index):
    return bytes([0x41]) + func_number(version, index)


def func_var(version, argc, index):
    return bytes([0x42, argc]) + func_number(version, index)


def colinfo(first, last, width, xf=0, hidden=False):
    return rec(0x007D, struct.pack("<HHHHHB", first, last, width, xf, 1 if hidden else 0, 0))


def row(index, height, custom=True):
    return rec(0x0208, struct.pack("<HHHHHHHH", index, 0, 4, height, 0, 0,
                                   0x0100 | (0x40 if custom else 0), 0))


def window2():
    return rec(0x023E, struct.pack("<HHHI", 0x06B6, 0, 0, 0))


def formats(version):
    """Fonts, number formats and XFs; XF numbers as the cells below use them."""
    r = [font("Arial", 200), font("Arial", 200, 0x01), font("Arial", 200, 0x02, 10),
         font("Courier New", 180), font("Times New Roman", 240, 0x04, 12)]  # the last: index 5
    r += [fmt(version, c) for c in ("General", "0.00", "0%", "yyyy-mm-dd", '#,##0.00 "€"', "hh:mm")]
    r += [
        xf(version, style=True),                                # 0 the Normal style
        xf(version),                                            # 1 default cell
        xf(version, numfmt=3),                                  # 2 date
        xf(version, numfmt=1),                                  # 3 0.00
        xf(version, font=1),                                    # 4 bold
        xf(version, font=2, halign=2, lines=(1, 1, 2, 1)),      # 5 italic red, centred, borders
        xf(version, pattern=1, fg=13, bg=9),                    # 6 solid yellow fill
        xf(version, numfmt=2),                                  # 7 percent
        xf(version, font=3, wrap=True, valign=1 if version == 4 else 2),  # 8 Courier, wrapped
        xf(version, numfmt=4, font=5, halign=3),                # 9 currency, underlined blue
        xf(version, numfmt=5, locked=False, hidden=True),       # 10 time, unprotected
    ]
    return r


def cells(version):
    tag = "BIFF%d" % version
    return [
        label(0, 0, "Text", 1), label(0, 1, tag + " caf\u00e9 \u20ac", 4),
        number(1, 0, 3.14159, 3), rk(1, 1, 42), number(1, 2, 45000, 2), number(1, 3, 0.25, 7),
        boolerr(2, 0, 1, False), boolerr(2, 1, 0x07, True), blank(2, 2, 6),
        label(3, 0, "centred", 5), label(3, 1, "wrapped text", 8), number(3, 2, 1234.5, 9),
        number(3, 3, 0.75, 10),
        # =A2*2, =SUM(A2:B2), ="x"&"y" (text result in STRING), =1<2, =ROUND(A2,2)
        formula(version, 4, 0, num_result(6.28318), ref_v(1, 0) + tint(2) + bytes([0x05])),
        formula(version, 4, 1, num_result(45.14159), area(1, 0, 1, 1) + func_var(version, 1, 4)),
        formula(version, 4, 2, special_result(0), tstr("x") + tstr("y") + bytes([0x08])),
        string_rec("xy"),
        formula(version, 4, 3, special_result(1, 1), tint(1) + tint(2) + bytes([0x09])),
        formula(version, 4, 4, num_result(3.14), ref_v(1, 0) + tint(2) + func(version, 27)),
    ]


def sheet_layout():
    return [rec(0x0055, struct.pack("<H", 10)), colinfo(0, 0, 15 * 256), colinfo(2, 3, 20 * 256),
            colinfo(5, 5, 12 * 256, hidden=True),
            row(0, 300), row(3, 400)]


def basic(version):
    r = [bof(version), rec(0x0042, struct.pack("<H", 1252)),
         rec(0x0014, text8("&CHeader")), rec(0x0015, text8("Page &P"))]
    r += formats(version)
    if version == 4:
        r.append(rec(0x0099, struct.pack("<H", 9 * 256)))
    r += sheet_layout()
    r += cells(version)
    r += [window2(), EOF_]
    return b"".join(r)


def book():
    """The start of a BIFF4 workbook (globals BOF): refused, the reader names the form."""
    return b"".join([bof(4, 0x0100), rec(0x0042, struct.pack("<H", 1252)), EOF_])


if __name__ == "__main__":
    for name, data in (("biff3_basic", basic(3)), ("biff4_basic", basic(4)), ("biff4_book", book())):
        with open(name + ".xls", "wb") as f:
            f.write(data)
