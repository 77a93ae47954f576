#!/usr/bin/python3
"""The peer of `xls_bench read`: python3-xlrd opens the file and visits every cell.
Prints the seconds it took."""
import sys
import time
import xlrd

start = time.perf_counter()
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
chars = 0
for r in range(sheet.nrows):
    for v in sheet.row_values(r):
        chars += len(v)
print('%.4f' % (time.perf_counter() - start))
