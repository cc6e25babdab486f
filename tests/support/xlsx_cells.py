#!/usr/bin/python3
# Prints what a spreadsheet program would show of an .xlsx file's first sheet, one line per
# non-empty cell: reference, type (text, number, date, or formula for a cell the program would
# run), value, number format, font colour; then one line per column width. Used by the export
# tests to read back what was written.
import sys
import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is None:
            continue
        value = cell.value
        if cell.data_type == "f":
            kind = "formula"
        elif hasattr(value, "strftime"):
            value = value.strftime("%Y-%m-%d")
            kind = "date"
        elif isinstance(value, (int, float)):
            value = "%.2f" % value
            kind = "number"
        else:
            kind = "text"
        color = cell.font.color.rgb if cell.font and cell.font.color is not None else None
        color = color if isinstance(color, str) else ""  # a theme colour: the default text
        print("\t".join([cell.coordinate, kind, str(value), cell.number_format, str(color)]))
for letter, dimension in sorted(sheet.column_dimensions.items()):
    if dimension.width:
        print("\t".join(["width", letter, str(int(dimension.width))]))
