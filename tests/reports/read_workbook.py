"""Reads the first sheet of an .xlsx workbook with openpyxl and prints it as
JSON: a list of rows, each a list of [kind, value] cells, kind one of
"text", "int", "float" (value as repr text, exact), "date" (ISO text), "empty".
With --widths, also the width of each column in characters.
An independent reader: it knows nothing of how the workbook was written."""
import datetime
import json
import sys

import openpyxl
import openpyxl.utils


def cell(value):
    if value is None:
        return ["empty", None]
    if isinstance(value, bool):
        return ["bool", value]
    if isinstance(value, datetime.datetime):
        return ["date", value.isoformat()]
    if isinstance(value, int):
        return ["int", value]
    if isinstance(value, float):
        return ["float", repr(value)]
    return ["text", str(value)]


book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book.worksheets[0]
rows = [[cell(v) for v in row] for row in sheet.iter_rows(values_only=True)]
result = {"sheets": len(book.worksheets), "rows": rows}
if "--widths" in sys.argv[2:]:
    # Column widths in characters (null: the default width); only a fully
    # loaded workbook has them.
    full = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
    count = max((len(r) for r in rows), default=0)
    widths = []
    for index in range(1, count + 1):
        letter = openpyxl.utils.get_column_letter(index)
        dimension = full.column_dimensions.get(letter)
        widths.append(dimension.width if dimension is not None and dimension.customWidth else None)
    result["widths"] = widths
json.dump(result, sys.stdout, ensure_ascii=False)
