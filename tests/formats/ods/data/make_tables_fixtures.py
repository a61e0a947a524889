# Makes tables-openpyxl.xlsx: two tables (one with a totals row, a filter and a sort state)
# and formulas with structured references. LibreOffice's .ods of it is the fixture:
#   soffice --headless --convert-to ods tables-openpyxl.xlsx
#   mv tables-openpyxl.ods tables-openpyxl-libreoffice.ods
# tables-libreoffice.ods is LibreOffice's .ods of tables.fods (soffice --convert-to ods).
from openpyxl import Workbook
from openpyxl.worksheet.filters import AutoFilter, FilterColumn, Filters, SortCondition, SortState
from openpyxl.worksheet.table import Table, TableStyleInfo

wb = Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["Name", "Qty", "Price", "Total"])
for r, (name, qty, price) in enumerate([("a", 1, 2.5), ("b", 3, 4), ("c", 5, 1)], start=2):
    ws.append([name, qty, price, f"=B{r}*C{r}"])
ws.append(["Total", None, None, "=SUBTOTAL(109,D2:D4)"])
sales = Table(displayName="Sales", ref="A1:D5", totalsRowCount=1)
sales.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
sales._initialise_columns()
sales.tableColumns[0].totalsRowLabel = "Total"
sales.tableColumns[3].totalsRowFunction = "sum"
sales.autoFilter = AutoFilter(ref="A1:D4")
sales.autoFilter.filterColumn.append(FilterColumn(colId=0, filters=Filters(filter=["a", "c"])))
sales.autoFilter.sortState = SortState(ref="A2:D4", sortCondition=[SortCondition(ref="B2:B4", descending=True)])
ws.add_table(sales)
ws["F1"] = "=SUM(Sales[Qty])"

other = wb.create_sheet("Other Sheet")
other.append(["Key", "Value"])
other.append([1, 2])
other.append([3, 4])
lookup = Table(displayName="Lookup", ref="A1:B3")
lookup._initialise_columns()
other.add_table(lookup)
other["D1"] = "=SUM(Lookup[Value])"
wb.save("tables-openpyxl.xlsx")
