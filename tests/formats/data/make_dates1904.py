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

with tempfile.TemporaryDirectory() as tmp:
    for ext in ("xls", "ods"):
        subprocess.run(["soffice", "-env:UserInstallation=file://" + tmp + "/profile",
                        "--headless", "--convert-to", ext, "--outdir", tmp, "dates1904.xlsx"],
                       check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(tmp, "dates1904." + ext), "dates1904_lo." + ext)
