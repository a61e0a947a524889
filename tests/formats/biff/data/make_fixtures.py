#!/usr/bin/python3
# Developer aid: writes fixtures.xlsx with python3-openpyxl; LibreOffice turns it into
# fixtures.fods, and both LibreOffice and Gnumeric save that as .xls:
#   soffice --headless --convert-to fods fixtures.xlsx
#   soffice --headless --convert-to 'xls:MS Excel 97' fixtures.fods   (-> libreoffice.xls)
#   soffice --headless --convert-to ods fixtures.fods   (this ssconvert reads no .fods)
#   ssconvert -T Gnumeric_Excel:excel_biff8 fixtures.ods gnumeric.xls
import datetime
import openpyxl
from openpyxl.comments import Comment
from openpyxl.worksheet.hyperlink import Hyperlink

wb = openpyxl.Workbook()
s1 = wb.active
s1.title = "S1"
s1["A1"] = 1.5
s1["A2"] = -42
s1["A3"] = 1e-300
s1["A4"] = "=SUM(A1:A3)"
s1["B1"] = "plain ascii"
s1["B2"] = "Latin-1: àéîõü ß ÿ"
s1["B3"] = "CJK: 漢字かな한글"
s1["B4"] = '=IF(A1>1,"big","small")'
s1["C1"] = True
s1["C2"] = False
s1["C3"] = "=1/0"
s1["C4"] = datetime.date(2024, 2, 29)
s1["C4"].number_format = "yyyy-mm-dd"
s1["C5"] = datetime.datetime(1999, 12, 31, 18, 30)
s1["C5"].number_format = "yyyy-mm-dd hh:mm"
s1["C10"] = "=SUM(S2!B3)"
s1["D1"] = "merged"
s1.merge_cells("D1:E2")
s1["F1"] = "link"
s1["F1"].hyperlink = Hyperlink(ref="F1", target="https://example.com/a?b=c", tooltip="Example tip")
s1["F2"] = "inner"
s1["F2"].hyperlink = Hyperlink(ref="F2", location="S2!A1", tooltip="Go to S2")
s1["A1"].comment = Comment("First comment", "me")
s1.freeze_panes = "B2"
s1.column_dimensions["B"].width = 30

s2 = wb.create_sheet("S2")
s2["B3"] = 7
s2["A1"] = "target"
s2["A2"].comment = Comment("Second sheet comment", "me")

hidden = wb.create_sheet("Hidden")
hidden["A1"] = "secret"
hidden.sheet_state = "hidden"

long = wb.create_sheet("Long")
for r in range(1, 601):
    long.cell(row=r, column=1, value=f"long string {r:04d}")
wb.save("fixtures.xlsx")
