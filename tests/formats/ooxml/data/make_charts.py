#!/usr/bin/env python3
"""Writes the chart fixtures: one small workbook per chart type, each with its data on
"Data" and one chart anchored at E2, written by openpyxl's chart module."""
import os
from openpyxl import Workbook
from openpyxl.chart import (AreaChart, BarChart, BubbleChart, DoughnutChart, LineChart,
                            PieChart, RadarChart, Reference, ScatterChart, Series)

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "charts")


def book():
    wb = Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Month", "North", "South", "Size"])
    for i, m in enumerate(["Jan", "Feb", "Mar", "Apr"]):
        ws.append([m, 10 + i * 3, 7 + i * 2, 1 + i])
    return wb, ws


def cats_and_values(chart, ws):
    data = Reference(ws, min_col=2, max_col=3, min_row=1, max_row=5)
    chart.add_data(data, titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=5))


def save(wb, ws, chart, name):
    chart.title = name
    ws.add_chart(chart, "E2")
    wb.save(os.path.join(OUT, name + ".xlsx"))


def main():
    os.makedirs(OUT, exist_ok=True)
    for bar_dir, grouping, name in [("col", "clustered", "column_clustered"),
                                    ("col", "stacked", "column_stacked"),
                                    ("col", "percentStacked", "column_percent"),
                                    ("bar", "clustered", "bar_clustered"),
                                    ("bar", "stacked", "bar_stacked"),
                                    ("bar", "percentStacked", "bar_percent")]:
        wb, ws = book()
        c = BarChart()
        c.type = bar_dir
        c.grouping = grouping
        if grouping != "clustered":
            c.overlap = 100
        c.y_axis.title = "Sales"
        c.x_axis.title = "Month"
        cats_and_values(c, ws)
        save(wb, ws, c, name)
    for cls, name in [(LineChart, "line"), (AreaChart, "area"), (RadarChart, "radar")]:
        wb, ws = book()
        c = cls()
        cats_and_values(c, ws)
        save(wb, ws, c, name)
    for cls, name in [(PieChart, "pie"), (DoughnutChart, "doughnut")]:
        wb, ws = book()
        c = cls()
        c.add_data(Reference(ws, min_col=2, min_row=1, max_row=5), titles_from_data=True)
        c.set_categories(Reference(ws, min_col=1, min_row=2, max_row=5))
        save(wb, ws, c, name)
    wb, ws = book()
    c = ScatterChart()
    c.style = 13
    x = Reference(ws, min_col=4, min_row=2, max_row=5)
    for col in (2, 3):
        s = Series(Reference(ws, min_col=col, min_row=1, max_row=5), x, title_from_data=True)
        s.marker.symbol = "circle"
        c.series.append(s)
    c.x_axis.scaling.min = 0
    c.x_axis.scaling.max = 5
    c.y_axis.majorUnit = 5
    save(wb, ws, c, "scatter")
    wb, ws = book()
    c = BubbleChart()
    s = Series(values=Reference(ws, min_col=2, min_row=2, max_row=5),
               xvalues=Reference(ws, min_col=3, min_row=2, max_row=5),
               zvalues=Reference(ws, min_col=4, min_row=2, max_row=5), title="North")
    c.series.append(s)
    save(wb, ws, c, "bubble")


if __name__ == "__main__":
    main()
