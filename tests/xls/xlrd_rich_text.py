#!/usr/bin/python3
"""Prints the formatting runs xlrd (an independent BIFF reader) reads in a workbook's cell texts,
one cell a line, tab-separated: 'rich', the sheet index, row, column, then the runs as
'first character:font' joined by ';', the font as its properties (bold, italic, underline,
struck out, escapement, height, colour index, name) so that runs compare across files whose
FONT records are numbered differently. On failure one 'error' line.

  xlrd_rich_text.py PATH
"""
import sys
import xlrd


def font_text(f):
    return '%d,%d,%d,%d,%d,%d,%d,%s' % (f.bold, f.italic, f.underline_type, f.struck_out, f.escapement,
                                        f.height, f.colour_index, f.name)


def main(path):
    try:
        book = xlrd.open_workbook(path, formatting_info=True, logfile=open('/dev/null', 'w'))
    except Exception as e:
        print('error\t%s\t%s' % (type(e).__name__, str(e).replace('\t', ' ').replace('\n', ' ')))
        return
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        for (r, c), runs in sorted(sh.rich_text_runlist_map.items()):
            text = ';'.join('%d:%s' % (ich, font_text(book.font_list[font])) for ich, font in runs)
            print('rich\t%d\t%d\t%d\t%s' % (si, r, c, text))


main(sys.argv[-1])
