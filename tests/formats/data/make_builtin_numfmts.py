#!/usr/bin/python3
# Developer aid: writes builtin-numfmts.xlsx, where row N+1 holds built-in number format id N
# (0-49) on a set of values, with no numFmts element: readers must know the ids themselves.
# LibreOffice's view of it, saved as shown:
#   soffice --headless --convert-to \
#     'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true' builtin-numfmts.xlsx
# The values keep clear of half seconds, which programs round or cut.
import sys, zipfile
VALUES = [1234.5671, -1234.25, 0.5, 45000.75, 0, 3.25]
ids = range(50)
xfs = ['<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>']
for i in ids:
    xfs.append('<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>' % i)
styles = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
 '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
 '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
 '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
 '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
 '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
 '<cellXfs count="%d">%s</cellXfs>'
 '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
 '</styleSheet>') % (len(xfs), ''.join(xfs))
def col(c): return chr(65 + c)
rows = []
for i in ids:
    r = i + 1
    cells = ['<c r="A%d"><v>%d</v></c>' % (r, i)]
    for k, v in enumerate(VALUES):
        cells.append('<c r="%s%d" s="%d"><v>%r</v></c>' % (col(k + 1), r, i + 1, v))
    rows.append('<row r="%d">%s</row>' % (r, ''.join(cells)))
sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
 '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
 '<sheetData>%s</sheetData></worksheet>') % ''.join(rows)
files = {
 '[Content_Types].xml': '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
 '_rels/.rels': '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
 'xl/workbook.xml': '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
 'xl/_rels/workbook.xml.rels': '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>',
 'xl/styles.xml': styles,
 'xl/worksheets/sheet1.xml': sheet,
}
with zipfile.ZipFile(sys.argv[1] if len(sys.argv) > 1 else 'builtin-numfmts.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    for n, d in files.items(): z.writestr(n, d)
