#!/usr/bin/python3
# Developer aid: makes the BIFF5 fixtures and checks them against xlrd.
#   cd tests/formats/biff/data && ./make_biff5_fixtures.py ../../../../build/test/tests/orla-dump
# python3-openpyxl writes two .xlsx sources (one in the 1904 date system), Gnumeric saves them
# as BIFF5 (ssconvert -T Gnumeric_Excel:excel_biff7; LibreOffice cannot store that format),
# orla-dump writes the expected .dump, .meta and .styles beside them, and the cells python3-xlrd
# reads from each file (values, sheet names) must be the ones in the .dump.
import datetime
import os
import subprocess
import sys
import tempfile

import openpyxl
import xlrd
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side


def values_book(path):
    wb = openpyxl.Workbook()
    s1 = wb.active
    s1.title = "Values"
    s1["A1"] = 1.5
    s1["A2"] = -42
    s1["A3"] = 123456789
    s1["A4"] = "=SUM(A1:A3)"
    s1["B1"] = "plain ascii"
    s1["B2"] = "Latin: Ä€ àéîõü ß"
    s1["B3"] = '=IF(A1>1,"big","small")'
    s1["C1"] = True
    s1["C2"] = "=1/0"
    s1["C3"] = datetime.date(2024, 2, 29)
    s1["C3"].number_format = "yyyy-mm-dd"
    s1["C4"] = 0.25
    s1["C4"].number_format = "0.00%"
    s1["C5"] = 1234.5
    s1["C5"].number_format = "#,##0.00"
    s1["D1"] = "bold"
    s1["D1"].font = Font(name="Times New Roman", size=14, bold=True, color="FF0000")
    s1["D2"] = "italic"
    s1["D2"].font = Font(name="Courier New", size=9, italic=True, underline="single")
    s1["D3"] = "centre"
    s1["D3"].alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    s1["D4"] = "filled"
    s1["D4"].fill = PatternFill("solid", fgColor="FFFF00")
    s1["D4"].border = Border(top=Side("thin"), bottom=Side("double"))
    s1["E1"] = "=Other!A1*2"
    s1.column_dimensions["B"].width = 25
    s1.print_area = "A1:C10"
    other = wb.create_sheet("Other")
    other["A1"] = 21
    other["A2"] = "second sheet"
    hidden = wb.create_sheet("Hidden")
    hidden["A1"] = "secret"
    hidden.sheet_state = "hidden"
    wb.save(path)


def mac_book(path):
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    s = wb.active
    s.title = "Mac"
    s["A1"] = datetime.date(2020, 3, 1)  # xlrd: datemode 1, A1 42429
    s["A1"].number_format = "yyyy-mm-dd"
    s["A2"] = datetime.datetime(1904, 1, 2, 12, 0)
    s["A2"].number_format = "yyyy-mm-dd hh:mm"
    s["B1"] = 42429
    wb.save(path)


def number(v):
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    return repr(v)


# The cells as xlrd reads them, in the first four fields of orla-dump's lines; dates as days
# since 1899-12-30 whatever the file's date system.
def xlrd_lines(path):
    book = xlrd.open_workbook(path)
    out = []
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                name = xlrd.cellname(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY or cell.ctype == xlrd.XL_CELL_BLANK:
                    continue
                if cell.ctype == xlrd.XL_CELL_NUMBER:
                    kind, value = "number", number(cell.value)
                elif cell.ctype == xlrd.XL_CELL_TEXT:
                    kind, value = "text", cell.value
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    kind, value = "bool", "TRUE" if cell.value else "FALSE"
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    kind, value = "error", xlrd.error_text_from_code[cell.value]
                else:
                    kind, value = "datetime", number(cell.value + 1462 * book.datemode)
                out.append((sheet.name, name, kind, value))
    return sorted(out)


def main():
    dump = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in (("gnumeric5", values_book), ("gnumeric5_1904", mac_book)):
            src = os.path.join(tmp, name + ".xlsx")
            make(src)
            subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff7", src, name + ".xls"],
                           check=True, stderr=subprocess.DEVNULL)
            for mode, ext in (([], "dump"), (["--meta"], "meta"), (["--styles"], "styles")):
                text = subprocess.run([dump] + mode + [name + ".xls"], check=True,
                                      capture_output=True, text=True).stdout
                with open(name + "." + ext, "w") as f:
                    f.write(text)
            ours = sorted(tuple(line.split("\t")[:4])
                          for line in open(name + ".dump").read().splitlines()
                          if line.split("\t")[2] not in ("empty",))
            theirs = xlrd_lines(name + ".xls")
            if ours != theirs:
                print(name + ": orla-dump and xlrd differ")
                for line in sorted(set(ours) ^ set(theirs)):
                    print("  ", "ours  " if line in ours else "xlrd  ", "\t".join(line))
                sys.exit(1)
            print(name + ": " + str(len(ours)) + " cells read as xlrd reads them")


main()
