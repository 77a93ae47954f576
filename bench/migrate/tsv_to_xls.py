#!/usr/bin/python3
"""Route (b) of the migration benchmark: a TSV export (header line first, as mariadb --batch
writes it) turned into an .xls by python3-xlwt, every value a text cell."""
import sys
import xlwt

book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('Wide')
with open(sys.argv[1], encoding='utf-8') as tsv:
    for r, line in enumerate(tsv):
        row = sheet.row(r)
        for c, value in enumerate(line.rstrip('\n').split('\t')):
            row.write(c, value)
        if r % 1000 == 0:
            sheet.flush_row_data()
book.save(sys.argv[2])
