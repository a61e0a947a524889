# Makes tables_openpyxl.xlsx: tables with and without header and totals rows, styles, a
# filter, a sort state, calculated columns and structured references in cells.
# Run: python3 make_tables.py (openpyxl 3).
from openpyxl import Workbook
from openpyxl.worksheet.table import Table, TableColumn, TableStyleInfo, TableFormula
from openpyxl.worksheet.filters import AutoFilter, FilterColumn, Filters, SortState, SortCondition

wb = Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["Region", "Qty", "Price", "Amount"])
rows = [("North", 3, 2.5), ("South", 5, 1.25), ("East", 2, 10), ("West", 7, 0.5)]
for i, (region, qty, price) in enumerate(rows, start=2):
    ws.append([region, qty, price, "=Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]"])
ws.append(["Total", "=SUBTOTAL(109,Sales[Qty])", None, "=SUM(Sales[Amount])/2"])
sales = Table(displayName="Sales", name="Sales", ref="A1:D6", totalsRowCount=1)
sales.tableColumns = [
    TableColumn(id=1, name="Region", totalsRowLabel="Total"),
    TableColumn(id=2, name="Qty", totalsRowFunction="sum"),
    TableColumn(id=3, name="Price"),
    TableColumn(id=4, name="Amount", totalsRowFunction="custom",
                calculatedColumnFormula=TableFormula(attr_text="Sales[[#This Row],[Qty]]*Sales[[#This Row],[Price]]"),
                totalsRowFormula=TableFormula(attr_text="SUM(Sales[Amount])/2")),
]
sales.autoFilter = AutoFilter(ref="A1:D5", filterColumn=[FilterColumn(colId=0, filters=Filters(filter=["North", "East"]))],
                              sortState=None)
sales.sortState = SortState(ref="A2:D5", sortCondition=[SortCondition(ref="C2:C5", descending=True)])
sales.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True, showColumnStripes=False,
                                      showFirstColumn=True, showLastColumn=False)
ws.add_table(sales)

# No header row: the names live in the table part alone.
ws["F2"] = 1
ws["G2"] = "one"
ws["F3"] = 2
ws["G3"] = "two"
plain = Table(displayName="Plain", name="Plain", ref="F2:G3", headerRowCount=0)
plain.tableColumns = [TableColumn(id=1, name="Number"), TableColumn(id=2, name="Word")]
plain.tableStyleInfo = TableStyleInfo(name="TableStyleLight1", showRowStripes=False, showColumnStripes=True)
ws.add_table(plain)

other = wb.create_sheet("Other")
other.append(["Line\nBreak", "Total Qty"])
other.append(["x", "=SUM(Sales[Qty])"])
other.append(["y", "=COUNTA(Sales[[#Headers],[Region]:[Price]])"])
notes = Table(displayName="Notes", name="Notes", ref="A1:B3")
notes.tableColumns = [TableColumn(id=1, name="Line\nBreak"), TableColumn(id=2, name="Total Qty")]
other.add_table(notes)
wb.save("tables_openpyxl.xlsx")
