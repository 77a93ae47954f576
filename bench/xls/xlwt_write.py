#!/usr/bin/python3
"""The peer of `xls_bench write`: python3-xlwt writes the same 65,535 x 10 text cells.
Prints the seconds the build and save took."""
import sys
import time
import xlwt

start = time.perf_counter()
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('Data')
for r in range(65535):
    row = sheet.row(r)
    for c in range(10):
        row.write(c, 'R%05dC%02d distinct text' % (r, c))
    if r % 1000 == 0:
        sheet.flush_row_data()
book.save(sys.argv[1])
print('%.4f' % (time.perf_counter() - start))
