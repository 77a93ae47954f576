#!/usr/bin/python3
"""Prints what xlrd (an independent BIFF reader) sees in a workbook, one fact a line,
tab-separated, for the workbook library's tests to compare against. Text is escaped
(backslash, tab, newline, carriage return). On failure prints one 'error' line."""
import sys
import xlrd


def esc(s):
    return str(s).replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')


def main(path):
    try:
        book = xlrd.open_workbook(path, formatting_info=True, logfile=open('/dev/null', 'w'))
    except Exception as e:  # xlrd's own refusal: encrypted, BIFF5, corrupt
        print('error\t%s\t%s' % (type(e).__name__, esc(e)))
        return
    print('ok\t%d' % book.nsheets)
    print('datemode\t%d' % book.datemode)
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        print('sheet\t%d\t%s' % (si, esc(sh.name)))
        print('pane\t%d\t%d\t%d\t%d' % (si, 1 if sh.panes_are_frozen else 0, sh.horz_split_pos, sh.vert_split_pos))
        for rlo, rhi, clo, chi in sorted(sh.merged_cells):
            print('merged\t%d\t%d\t%d\t%d\t%d' % (si, rlo, rhi, clo, chi))
        for c, info in sorted(sh.colinfo_map.items()):
            print('colwidth\t%d\t%d\t%d' % (si, c, info.width))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                v = cell.value
                if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
                    v = repr(float(v))
                elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    v = str(int(v))
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    v = str(int(v))
                print('cell\t%d\t%d\t%d\t%d\t%s' % (si, r, c, cell.ctype, esc(v)))
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                b = xf.border
                print('format\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d' % (
                    si, r, c, 1 if font.bold else 0, xf.alignment.hor_align,
                    b.left_line_style, b.right_line_style, b.top_line_style, b.bottom_line_style,
                    xf.background.fill_pattern, xf.background.pattern_colour_index))
    for n in book.name_obj_list:
        try:
            sh, rlo, rhi, clo, chi = n.area2d(clipped=False)
            area = '%d\t%d\t%d\t%d\t%d' % (sh.number, rlo, rhi, clo, chi)
        except Exception:
            area = 'none'
        print('name\t%s\t%d\t%s' % (esc(n.name), n.scope, area))


if __name__ == '__main__':
    main(sys.argv[1])
