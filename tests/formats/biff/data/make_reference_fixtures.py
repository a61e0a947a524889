#!/usr/bin/python3
# Developer aid: makes the fixtures of references and sheet kinds.
#   cd tests/formats/biff/data && ./make_reference_fixtures.py ../../../../build/test/tests/orla-dump
# reference_fixtures.fods (whole columns and rows, bare 3D ranges, a range past the .xls sheet,
# numbers in text-formatted cells) is saved by LibreOffice as lo_refs.xls and, through .ods, by
# Gnumeric as gnumeric5_refs.xls (BIFF5). python3-openpyxl writes an .xlsx with a chart sheet and
# a very hidden sheet; LibreOffice turns the chart sheet into a sheet with a chart, Gnumeric reads
# that, and its sheet list is edited to make that sheet a chart sheet again and the other very
# hidden (what LibreOffice dropped) before Gnumeric saves gnumeric_sheets.xls and
# gnumeric5_sheets.xls. orla-dump writes the expected .dump, .meta and .styles beside each.
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

import openpyxl
from openpyxl.chart import BarChart, Reference

dump = os.path.abspath(sys.argv[1])
here = os.getcwd()
tmp = tempfile.mkdtemp()


def run(*args):
    subprocess.run(args, check=True, cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


shutil.copy("reference_fixtures.fods", tmp)
run("soffice", "--headless", "--convert-to", "xls:MS Excel 97", "reference_fixtures.fods")
run("soffice", "--headless", "--convert-to", "ods", "reference_fixtures.fods")
run("ssconvert", "-T", "Gnumeric_Excel:excel_biff7", "reference_fixtures.ods", "refs5.xls")
shutil.copy(os.path.join(tmp, "reference_fixtures.xls"), "lo_refs.xls")
shutil.copy(os.path.join(tmp, "refs5.xls"), "gnumeric5_refs.xls")

wb = openpyxl.Workbook()
s = wb.active
s.title = "Data"
for i in range(1, 4):
    s.cell(row=i, column=1, value=i)
    s.cell(row=i, column=2, value=i * 10)
s["C1"] = "=SUM(Secret!A1:A2)"
s["C2"] = "=Data!B3+1"
chart = BarChart()
chart.add_data(Reference(s, min_col=2, min_row=1, max_row=3))
wb.create_chartsheet("Chart1").add_chart(chart)
secret = wb.create_sheet("Secret")
secret["A1"] = 5
secret["A2"] = 6
secret.sheet_state = "veryHidden"
hidden = wb.create_sheet("Hidden")
hidden["A1"] = "h"
hidden.sheet_state = "hidden"
wb.save(os.path.join(tmp, "sheets.xlsx"))
run("soffice", "--headless", "--convert-to", "xls:MS Excel 97", "sheets.xlsx")
run("ssconvert", "sheets.xls", "sheets.gnumeric")
with gzip.open(os.path.join(tmp, "sheets.gnumeric"), "rt") as f:
    xml = f.read()
xml = re.sub(r'<gnm:SheetName (gnm:Cols="\d+" gnm:Rows="\d+")>Chart1',
             r'<gnm:SheetName gnm:SheetType="object" \1>Chart1', xml)
parts = xml.split("<gnm:Sheet ")
for i, p in enumerate(parts):
    if "<gnm:Name>Secret</gnm:Name>" in p[:2000]:
        parts[i] = re.sub(r'Visibility="[A-Z_]+"', 'Visibility="GNM_SHEET_VISIBILITY_VERY_HIDDEN"',
                          p, count=1)
with open(os.path.join(tmp, "edited.gnumeric"), "w") as f:
    f.write("<gnm:Sheet ".join(parts))
run("ssconvert", "-T", "Gnumeric_Excel:excel_biff8", "edited.gnumeric", "sheets8.xls")
run("ssconvert", "-T", "Gnumeric_Excel:excel_biff7", "edited.gnumeric", "sheets5.xls")
shutil.copy(os.path.join(tmp, "sheets8.xls"), "gnumeric_sheets.xls")
shutil.copy(os.path.join(tmp, "sheets5.xls"), "gnumeric5_sheets.xls")

for name in ("lo_refs", "gnumeric5_refs", "gnumeric_sheets", "gnumeric5_sheets"):
    for mode, ext in (([], "dump"), (["--meta"], "meta"), (["--styles"], "styles")):
        with open(name + "." + ext, "w") as out:
            subprocess.run([dump] + mode + [name + ".xls"], check=True, stdout=out)
shutil.rmtree(tmp)
