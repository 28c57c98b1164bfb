#!/usr/bin/env python3
"""Prints a workbook as the independent reader xlrd sees it, as JSON on one line.

Cell types: 1 text, 2 number, 3 date (shown as [year, month, day]), 4 Boolean, 5 error, 6 blank.
"""
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1], formatting_info=True, ragged_rows=True)
result = {"datemode": book.datemode, "sheets": []}
for sheet in book.sheets():
    cells = []
    for row in range(sheet.nrows):
        for column in range(sheet.row_len(row)):
            cell = sheet.cell(row, column)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            value = cell.value
            if cell.ctype == xlrd.XL_CELL_DATE:
                value = list(xlrd.xldate_as_tuple(value, book.datemode)[:3])
            number_format = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
            cells.append([row, column, cell.ctype, value, number_format])
    result["sheets"].append({
        "name": sheet.name,
        "visibility": sheet.visibility,
        "rows": sheet.nrows,
        "widths": {str(column): info.width for column, info in sheet.colinfo_map.items()},
        "cells": cells,
    })
print(json.dumps(result, ensure_ascii=False))
