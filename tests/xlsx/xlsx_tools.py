#!/usr/bin/python3
"""The xlsx tests' helpers around other programs' libraries, one command each:

  xlsx_tools.py make-openpyxl OUT.xlsx        a workbook with many sheets, a chart, comments, a table, names
  xlsx_tools.py make-xlsxwriter OUT.xlsm BIN  the same kinds of content from XlsxWriter, BIN as its VBA project
  xlsx_tools.py read FILE                     what openpyxl reads: one fact a line, tab-separated
  xlsx_tools.py sign IN OUT                   IN with a digital signature's origin part (no signature in it)
  xlsx_tools.py kept OLD NEW CHANGED...       checks that NEW keeps OLD: every part not named in CHANGED
                                              is byte-identical (stored bytes and contents), every part in
                                              CHANGED keeps each element and attribute of OLD's
Prints 'ok' or one problem a line (and exits 1).
"""
import sys
import zipfile
from xml.etree import ElementTree


def make_openpyxl(out):
    from openpyxl import Workbook
    from openpyxl.chart import BarChart, Reference
    from openpyxl.comments import Comment
    from openpyxl.workbook.defined_name import DefinedName
    from openpyxl.worksheet.table import Table, TableStyleInfo
    wb = Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["Item", "Qty"])
    for i in range(1, 6):
        ws.append(["item %d" % i, i * 10])
    ws["A1"].comment = Comment("the items", "tester")
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=6), titles_from_data=True)
    ws.add_chart(chart, "D2")
    table = wb.create_sheet("Table")
    table.append(["Name", "Value"])
    table.append(["a", 1])
    table.append(["b", 2])
    t = Table(displayName="Things", ref="A1:B3")
    t.tableStyleInfo = TableStyleInfo(name="TableStyleMedium9", showRowStripes=True)
    table.add_table(t)
    for n in range(3, 13):
        s = wb.create_sheet("Sheet %d" % n)
        s["A1"] = n
        s["B1"] = "=A1*2"
    wb.defined_names.append(DefinedName("Items", attr_text="Data!$A$2:$A$6"))
    wb.save(out)


def make_xlsxwriter(out, vba):
    import xlsxwriter
    wb = xlsxwriter.Workbook(out)
    ws = wb.add_worksheet("Sales")
    bold = wb.add_format({"bold": True})
    ws.write_row(0, 0, ["Month", "Amount"], bold)
    for i, v in enumerate([10, 20, 30, 25]):
        ws.write_row(i + 1, 0, ["m%d" % (i + 1), v])
    ws.write_comment("B1", "in euros")
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "=Sales!$B$2:$B$5"})
    ws.insert_chart("D2", chart)
    t = wb.add_worksheet("Listed")
    t.add_table("A1:B3", {"data": [["x", 1], ["y", 2]], "columns": [{"header": "K"}, {"header": "V"}]})
    wb.add_worksheet("Empty")
    wb.define_name("Amounts", "=Sales!$B$2:$B$5")
    if vba:
        wb.add_vba_project(vba)
    wb.close()


def esc(v):
    return str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def read(path):
    from openpyxl import load_workbook
    wb = load_workbook(path)
    for ws in wb.worksheets:
        print("sheet\t%s\t%s" % (esc(ws.title), ws.freeze_panes or ""))
        for letter, dim in sorted(ws.column_dimensions.items()):
            if dim.width and dim.customWidth:
                print("width\t%s\t%s\t%g" % (esc(ws.title), letter, dim.width))
        for row in ws.iter_rows():
            for c in row:
                if c.value is None and not c.font.b:
                    continue
                kind = type(c.value).__name__
                value = c.value.isoformat() if hasattr(c.value, "isoformat") else c.value
                print("cell\t%s\t%s\t%s\t%s" % (esc(ws.title), c.coordinate, kind, esc(value)))
                def side(s):
                    return s.style if s is not None else None
                b = c.border
                if c.font.b or c.fill.fill_type or side(b.left) or c.alignment.horizontal:
                    fg = c.fill.fgColor.rgb if c.fill.fill_type else ""
                    print("style\t%s\t%s\tbold=%d\tfill=%s:%s\tborder=%s/%s/%s/%s\talign=%s" % (
                        esc(ws.title), c.coordinate, 1 if c.font.b else 0, c.fill.fill_type or "", fg,
                        side(b.left), side(b.right), side(b.top), side(b.bottom), c.alignment.horizontal))
    names = wb.defined_names
    listed = names.definedName if hasattr(names, "definedName") else names.values()
    for dn in listed:
        if dn.localSheetId is None:
            print("name\t%s\t%s" % (esc(dn.name), esc(dn.attr_text)))


def subset(old, new, path, problems):
    """Whether element `new` keeps `old`: its attributes (counts and sizes aside) and, in order, its children."""
    for k, v in old.attrib.items():
        if k in ("count", "uniqueCount", "size") or k.endswith("}id") and path.endswith("sheet"):
            continue
        if new.attrib.get(k) != v:
            problems.append("%s: attribute %s was %r, is %r" % (path, k, v, new.attrib.get(k)))
    if (old.text or "").strip() and (old.text or "").strip() != (new.text or "").strip() and not path.endswith("i4"):
        problems.append("%s: text was %r, is %r" % (path, old.text, new.text))
    kids = list(new)
    at = 0
    for child in old:
        # The next child of the same tag, one of the same text where there is one (an entry
        # may have been inserted before it).
        same = [i for i in range(at, len(kids)) if kids[i].tag == child.tag]
        if not same:
            problems.append("%s: lost its child %s" % (path, child.tag))
            return
        text = (child.text or "").strip()
        alike = [i for i in same if (kids[i].text or "").strip() == text]
        at = alike[0] if alike else same[0]
        subset(child, kids[at], path + "/" + child.tag.split("}")[-1], problems)
        at += 1


def kept(old_path, new_path, changed):
    problems = []
    with zipfile.ZipFile(old_path) as old, zipfile.ZipFile(new_path) as new:
        new_names = set(new.namelist())
        raw_old = open(old_path, "rb").read()
        raw_new = open(new_path, "rb").read()
        for info in old.infolist():
            if info.filename not in new_names:
                problems.append("%s: missing" % info.filename)
                continue
            if info.filename in changed:
                a = ElementTree.fromstring(old.read(info.filename))
                b = ElementTree.fromstring(new.read(info.filename))
                subset(a, b, info.filename, problems)
                continue
            if old.read(info.filename) != new.read(info.filename):
                problems.append("%s: contents differ" % info.filename)
            n = new.getinfo(info.filename)
            if (n.compress_type, n.compress_size, n.CRC) != (info.compress_type, info.compress_size, info.CRC):
                problems.append("%s: stored differently" % info.filename)
            else:
                def data(raw, i):
                    h = raw[i.header_offset:i.header_offset + 30]
                    start = i.header_offset + 30 + int.from_bytes(h[26:28], "little") + int.from_bytes(h[28:30], "little")
                    return raw[start:start + i.compress_size]
                if data(raw_old, info) != data(raw_new, n):
                    problems.append("%s: compressed bytes differ" % info.filename)
        bad = new.testzip()
        if bad:
            problems.append("%s: CRC error in the new file" % bad)
    for p in problems:
        print(p)
    if not problems:
        print("ok")
    return 1 if problems else 0


def sign(src, out):
    rel = ('<Relationship Id="rIdSig" Type="http://schemas.openxmlformats.org/package/2006/relationships/'
           'digital-signature/origin" Target="_xmlsignatures/origin.sigs"/></Relationships>')
    with zipfile.ZipFile(src) as old, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as new:
        for info in old.infolist():
            data = old.read(info.filename)
            if info.filename == "_rels/.rels":
                data = data.replace(b"</Relationships>", rel.encode())
            new.writestr(info, data)
        new.writestr("_xmlsignatures/origin.sigs", b"")


def main():
    cmd = sys.argv[1]
    if cmd == "make-openpyxl":
        make_openpyxl(sys.argv[2])
    elif cmd == "make-xlsxwriter":
        make_xlsxwriter(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif cmd == "read":
        read(sys.argv[2])
    elif cmd == "sign":
        sign(sys.argv[2], sys.argv[3])
    elif cmd == "kept":
        sys.exit(kept(sys.argv[2], sys.argv[3], set(sys.argv[4:])))
    else:
        sys.exit("unknown command " + cmd)


main()
