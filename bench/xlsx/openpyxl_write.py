#!/usr/bin/python3
"""openpyxl_write.py ROWS PATH: the migration benchmark's cells (bench/xlsx/run_xlsx.sh) through
openpyxl's write-only mode: a formatted, frozen header row c0..c9, then ROWS - 1 rows of ten
texts; prints the seconds it took."""
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

start = time.monotonic()
rows = int(sys.argv[1])
wb = Workbook(write_only=True)
ws = wb.create_sheet("Wide")
ws.freeze_panes = "A2"
thin = Side(style="thin")
head = []
for c in range(10):
    cell = WriteOnlyCell(ws, value="c%d" % c)
    cell.font = Font(bold=True)
    cell.alignment = Alignment(horizontal="center")
    cell.border = Border(left=thin, right=thin, top=thin, bottom=thin)
    cell.fill = PatternFill("solid", fgColor="FF00FFFF")
    head.append(cell)
ws.append(head)
for r in range(1, rows):
    ws.append(["R%05dC0%d distinct text" % (r, c) for c in range(10)])
wb.save(sys.argv[2])
print("%.3f" % (time.monotonic() - start))
