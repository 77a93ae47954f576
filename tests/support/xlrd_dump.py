#!/usr/bin/python3
"""Prints what xlrd (an independent BIFF reader) sees in a workbook, one fact a line,
tab-separated, for the tests to compare against. Every text is escaped the same way
(backslash, tab, newline, carriage return as \\\\, \\t, \\n, \\r). On failure prints one
'error' line (the exception's type and text).

  xlrd_dump.py [--plain] [--counts] [--sheet NAME [--edges] [--sequence]] PATH

Lines: 'ok' and the sheet count; 'datemode'; per sheet 'sheet' (index, name, rows, columns,
frozen pane, header row all bold, header row all framed), 'pane', 'merged', 'colwidth',
'rowformat'; per non-empty cell 'cell' (sheet, row, column, xlrd type, value) and 'format'
(bold, horizontal alignment, the four border styles, fill pattern, pattern colour index, its
RGB or 'none', font height); per defined name 'name' (name, scope, and its area as sheet and
row/column bounds, or 'none').
--plain reads without formatting (faster; no 'format' or 'rowformat' lines, header flags 0).
--counts leaves the cells out. --sheet NAME gives the cells of that sheet only ('nosheet' when
it is missing); with --edges only its first four rows and its last; --sequence adds
'sequence_mismatches': the data rows whose column 0 does not hold their row number."""
import sys
import xlrd


def esc(s):
    return str(s).replace('\\', '\\\\').replace('\t', '\\t').replace('\n', '\\n').replace('\r', '\\r')


def value(cell):
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return repr(float(cell.value))
    if cell.ctype in (xlrd.XL_CELL_BOOLEAN, xlrd.XL_CELL_ERROR):
        return str(int(cell.value))
    return esc(cell.value)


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


def header_flags(book, sh, formatted):
    bold = framed = formatted and sh.nrows > 0
    for c in range(sh.row_len(0) if bold else 0):
        xf = book.xf_list[sh.cell_xf_index(0, c)]
        bold = bold and bool(book.font_list[xf.font_index].bold)
        framed = framed and xf.border.bottom_line_style != 0
    return bold, framed


def main(args):
    path = args[-1]
    formatted = '--plain' not in args
    only = args[args.index('--sheet') + 1] if '--sheet' in args else None
    try:
        book = xlrd.open_workbook(path, formatting_info=formatted, logfile=open('/dev/null', 'w'))
    except Exception as e:  # xlrd's own refusal: encrypted, BIFF5, corrupt
        print('error\t%s\t%s' % (type(e).__name__, esc(e)))
        return
    print('ok\t%d' % book.nsheets)
    print('datemode\t%d' % book.datemode)
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        bold, framed = header_flags(book, sh, formatted)
        print('sheet\t%d\t%s\t%d\t%d\t%d\t%d\t%d' % (si, esc(sh.name), sh.nrows, sh.ncols,
                                                   1 if sh.panes_are_frozen else 0, 1 if bold else 0,
                                                   1 if framed else 0))
        print('pane\t%d\t%d\t%d\t%d' % (si, 1 if sh.panes_are_frozen else 0, sh.horz_split_pos, sh.vert_split_pos))
        for rlo, rhi, clo, chi in sorted(sh.merged_cells):
            print('merged\t%d\t%d\t%d\t%d\t%d' % (si, rlo, rhi, clo, chi))
        for c, info in sorted(sh.colinfo_map.items()):
            print('colwidth\t%d\t%d\t%d' % (si, c, info.width))
        if formatted:
            for r, info in sorted(sh.rowinfo_map.items()):
                if info.has_default_xf_index:
                    print('rowformat\t%d\t%d\t%s' % (si, r, fmt(book, info.xf_index)))
        if '--counts' in args or (only is not None and sh.name != only):
            continue
        rows = list(range(sh.nrows))
        if '--edges' in args and sh.nrows > 4:
            rows = rows[:4] + [sh.nrows - 1]
        for r in rows:
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                print('cell\t%d\t%d\t%d\t%d\t%s' % (si, r, c, cell.ctype, value(cell)))
                if formatted:
                    print('format\t%d\t%d\t%d\t%s' % (si, r, c, fmt(book, cell.xf_index)))
        if '--sequence' in args:
            bad = sum(1 for r in range(1, sh.nrows) if str(sh.cell_value(r, 0)) != str(r))
            print('sequence_mismatches\t%d' % bad)
    if only is not None and only not in book.sheet_names():
        print('nosheet')
    for n in book.name_obj_list:
        try:
            sh, rlo, rhi, clo, chi = n.area2d(clipped=False)
            area = '%d\t%d\t%d\t%d\t%d' % (sh.number, rlo, rhi, clo, chi)
        except Exception:
            area = 'none'
        print('name\t%s\t%d\t%s' % (esc(n.name), n.scope, area))


if __name__ == '__main__':
    main(sys.argv[1:])
