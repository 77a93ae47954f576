#!/usr/bin/python3
"""Prints what xlrd reads of a workbook, one fact a line, tab-separated: per sheet its name, row
and column counts, whether the pane is frozen and whether every header cell is bold and framed;
unless --counts, every cell (sheet, row, column, xlrd type, value); and the defined names."""
import sys
import xlrd


def esc(s):
    return str(s).replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')


def main(path, counts_only):
    try:
        book = xlrd.open_workbook(path, formatting_info=True, logfile=open('/dev/null', 'w'))
    except Exception as e:
        print('error\t%s' % esc('%s: %s' % (type(e).__name__, e)))
        return
    for si, sh in enumerate(book.sheets()):
        bold = framed = sh.nrows > 0
        for c in range(sh.row_len(0) if sh.nrows else 0):
            xf = book.xf_list[sh.cell_xf_index(0, c)]
            bold = bold and bool(book.font_list[xf.font_index].bold)
            framed = framed and xf.border.bottom_line_style != 0
        print('sheet\t%s\t%d\t%d\t%d\t%d\t%d' % (esc(sh.name), sh.nrows, sh.ncols,
                                                 1 if sh.panes_are_frozen else 0, 1 if bold else 0,
                                                 1 if framed else 0))
        if counts_only:
            continue
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                print('cell\t%d\t%d\t%d\t%d\t%s' % (si, r, c, cell.ctype, esc(cell.value)))
    for n in book.name_obj_list:
        print('name\t%s' % esc(n.name))


if __name__ == '__main__':
    main(sys.argv[-1], '--counts' in sys.argv)
