#!/usr/bin/env python3
# Usage: rename-prefixes.py IN.ods OUT.ods
# Renames namespace prefixes of an OpenDocument package (table -> tb, ...), keeping the
# package layout (mimetype first, stored).
import re, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
ren = {"table": "tb", "text": "tx", "office": "o", "style": "st", "number": "nb", "config": "cf", "fo": "xfo"}
def fix(data):
    s = data.decode("utf-8")
    for old, new in ren.items():
        s = s.replace("xmlns:%s=" % old, "xmlns:%s=" % new)
        s = re.sub(r'(?<=[<\s/])%s:(?=[\w.-]+[\s=>/])' % old, new + ":", s)
    return s.encode("utf-8")
zin = zipfile.ZipFile(src)
zout = zipfile.ZipFile(dst, "w")
for info in zin.infolist():
    data = zin.read(info.filename)
    if info.filename.endswith(".xml"):
        data = fix(data)
    zout.writestr(info, data, compress_type=info.compress_type)
zout.close()
