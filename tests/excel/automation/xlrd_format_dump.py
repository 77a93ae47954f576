#!/usr/bin/python3
"""Prints what xlrd sees of a workbook's sheets, header formatting, panes, column widths and
defined names, one fact a line, tab-separated, for the automation tests to compare against."""
import sys
import xlrd


def esc(s):
    return str(s).replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n')


def fmt(book, xf_index):
    xf = book.xf_list[xf_index]
    font = book.font_list[xf.font_index]
    b = xf.border
    colour = book.colour_map.get(xf.background.pattern_colour_index)
    rgb = 'none' if colour is None else '%d,%d,%d' % colour
    return '%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d' % (
        1 if font.bold else 0, xf.alignment.hor_align, b.left_line_style, b.right_line_style,
        b.top_line_style, b.bottom_line_style, xf.background.fill_pattern,
        xf.background.pattern_colour_index, rgb, font.height)


def main(path):
    try:
        book = xlrd.open_workbook(path, formatting_info=True, logfile=open('/dev/null', 'w'))
    except Exception as e:
        print('error\t%s\t%s' % (type(e).__name__, esc(e)))
        return
    print('ok\t%d' % book.nsheets)
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        print('sheet\t%d\t%s' % (si, esc(sh.name)))
        print('pane\t%d\t%d\t%d\t%d' % (si, 1 if sh.panes_are_frozen else 0, sh.horz_split_pos, sh.vert_split_pos))
        for c, info in sorted(sh.colinfo_map.items()):
            print('colwidth\t%d\t%d\t%d' % (si, c, info.width))
        for r, info in sorted(sh.rowinfo_map.items()):
            if info.has_default_xf_index:
                print('rowformat\t%d\t%d\t%s' % (si, r, fmt(book, info.xf_index)))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                print('cell\t%d\t%d\t%d\t%d\t%s' % (si, r, c, cell.ctype, esc(cell.value)))
                print('format\t%d\t%d\t%d\t%s' % (si, r, c, fmt(book, cell.xf_index)))
    for n in book.name_obj_list:
        try:
            sh, rlo, rhi, clo, chi = n.area2d(clipped=False)
            area = '%d\t%d\t%d\t%d\t%d' % (sh.number, rlo, rhi, clo, chi)
        except Exception:
            area = 'none'
        print('name\t%s\t%s' % (esc(n.name), area))


if __name__ == '__main__':
    main(sys.argv[1])
