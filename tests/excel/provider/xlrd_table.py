#!/usr/bin/python3
"""Prints what xlrd sees of one worksheet, compactly, for large sheets: 'ok', the row and
column counts, the defined names with their areas, the cells of the first rows and of the
last row, and with --sequence whether column 0 of every data row holds its row number."""
import sys
import xlrd


def esc(s):
    return str(s).replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')


def main(path, sheet, sequence):
    try:
        book = xlrd.open_workbook(path, logfile=open('/dev/null', 'w'))
    except Exception as e:
        print('error\t%s\t%s' % (type(e).__name__, esc(e)))
        return
    print('ok')
    names = book.sheet_names()
    if sheet not in names:
        print('nosheet')
        return
    sh = book.sheet_by_name(sheet)
    print('rows\t%d' % sh.nrows)
    print('cols\t%d' % sh.ncols)
    for n in book.name_obj_list:
        try:
            area = n.area2d(clipped=False)
            print('name\t%s\t%d\t%d\t%d\t%d\t%d' % (esc(n.name), names.index(area[0].name), area[1], area[2],
                                                   area[3], area[4]))
        except Exception:
            print('name\t%s\tnone' % esc(n.name))
    shown = list(range(min(sh.nrows, 4)))
    if sh.nrows > 4:
        shown.append(sh.nrows - 1)
    for r in shown:
        for c in range(sh.row_len(r)):
            cell = sh.cell(r, c)
            if cell.ctype != xlrd.XL_CELL_EMPTY:
                print('cell\t%d\t%d\t%d\t%s' % (r, c, cell.ctype, esc(cell.value)))
    if sequence:
        bad = 0
        for r in range(1, sh.nrows):
            if str(sh.cell_value(r, 0)) != str(r):
                bad += 1
        print('sequence_mismatches\t%d' % bad)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2], '--sequence' in sys.argv[3:])
