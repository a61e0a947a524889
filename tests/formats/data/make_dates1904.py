#!/usr/bin/python3
# Developer aid: makes the fixtures of a workbook in the 1904 date system.
#   cd tests/formats/data && ./make_dates1904.py
# python3-openpyxl writes dates1904.xlsx; LibreOffice saves it as dates1904_lo.xls and
# dates1904_lo.ods (it keeps the date system: DATEMODE 1, table:null-date 1904-01-01) with the
# formula results calculated.
import datetime
import os
import shutil
import subprocess
import tempfile

import openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
s = wb.active
s.title = "Dates"
s["A1"] = datetime.date(2020, 3, 1)
s["A1"].number_format = "yyyy-mm-dd"
s["A2"] = datetime.datetime(1904, 1, 2, 12, 0)
s["A2"].number_format = "yyyy-mm-dd hh:mm"
s["A3"] = datetime.timedelta(days=1, hours=12)  # a duration counts from no day
s["A3"].number_format = "[h]:mm"
s["A4"] = 100  # a plain number is no date: it keeps its value
s["A5"] = "=A1+1"
s["A5"].number_format = "yyyy-mm-dd"
s["A6"] = datetime.time(6, 0)
s["A6"].number_format = "hh:mm"
wb.save("dates1904.xlsx")

# Formulas over dates and numbers in a 1904 workbook (column B), saved without results;
# LibreOffice calculates them into dates1904_formulas_lo.xlsx/.xls/.ods.
wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
s = wb.active
s.title = "F"
s["A1"] = datetime.date(2020, 1, 1)
s["A1"].number_format = "yyyy-mm-dd"
s["A2"] = 42369  # 2020-01-01 counted from 1904, without a date format
s["A3"] = datetime.date(2020, 3, 15)
s["A3"].number_format = "yyyy-mm-dd"
s["A4"] = datetime.timedelta(days=1, hours=12)
s["A4"].number_format = "[h]:mm"
s["A5"] = datetime.time(6, 0)
s["A5"].number_format = "hh:mm"
formulas = [
    ("=YEAR(A2)", None), ("=DATE(2020,1,1)", None), ("=A1+0", None),
    ('=TEXT(A1,"yyyy-mm-dd")', None), ('=TEXT(A2,"yyyy-mm-dd")', None),
    ('=DATEDIF(A1,A3,"d")', None), ("=NETWORKDAYS(A1,A3)", None), ("=EOMONTH(A1,1)", None),
    ("=WEEKDAY(A1)", None), ('=VALUE("2020-01-01")', None), ("=TODAY()-A1>0", None),
    ('=DATEVALUE("2020-01-01")', None), ("=MONTH(A3)", None), ('="2020-01-01"+0', None),
    ("=WEEKDAY(A2)", None), ('=SUMIF(A1:A3,">"&DATE(2019,12,31))', None), ("=A3-A1", None),
    ("=DATE(2020,1,1)", "yyyy-mm-dd"), ("=A2+0", "yyyy-mm-dd"),
    ("=MATCH(DATE(2020,3,15),A1:A3,0)", None), ("=MATCH(42369,A1:A3,0)", None),
    ('=COUNTIF(A1:A3,"2020-01-01")', None), ("=EDATE(A2,1)", None), ("=WORKDAY(A1,5)", None),
    ("=YEAR(0)", None), ("=_xlfn.DAYS(A3,A1)", None), ("=A4*24", None), ("=A5*24", None),
    ("=HOUR(A5)", None), ('=A1&""', None), ("=A3", "yyyy-mm-dd"), ("=DATE(1904,1,2)", None),
    ('=TEXT(A4,"[h]:mm")', None), ("=DAY(A2+1)", None),
]
for row, (formula, fmt) in enumerate(formulas, start=1):
    cell = s.cell(row=row, column=2, value=formula)
    if fmt:
        cell.number_format = fmt
wb.save("dates1904_formulas.xlsx")

with tempfile.TemporaryDirectory() as tmp:
    for name, exts in (("dates1904", ("xls", "ods")),
                       ("dates1904_formulas", ("xlsx", "xls", "ods"))):
        for ext in exts:
            out = os.path.join(tmp, "out")
            subprocess.run(["soffice", "-env:UserInstallation=file://" + tmp + "/profile",
                            "--headless", "--convert-to", ext, "--outdir", out,
                            name + ".xlsx"], check=True, stdout=subprocess.DEVNULL)
            shutil.copy(os.path.join(out, name + "." + ext), name + "_lo." + ext)
