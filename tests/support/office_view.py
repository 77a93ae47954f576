#!/usr/bin/python3
"""Prints what LibreOffice made of workbooks, from the .xlsx files it converted them to, one
fact a line, tab-separated, for the tests to compare: per file 'file' (its path); per sheet
'sheet' (name); per non-empty cell 'cell' (sheet, reference, formula text or '', value as
LibreOffice computed it); 'name' (defined name, its local sheet or '', its formula); 'count'
of 'comments', 'charts' and 'pictures' (the parts of the package that hold them).

  office_view.py FILE.xlsx...
"""
import re
import sys
import zipfile
from xml.etree import ElementTree

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
      "p": "http://schemas.openxmlformats.org/package/2006/relationships"}


def esc(text):
    return (text or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def view(path):
    print("file\t" + esc(path))
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        strings = []
        if "xl/sharedStrings.xml" in names:
            root = ElementTree.fromstring(z.read("xl/sharedStrings.xml"))
            for si in root.findall("m:si", NS):
                strings.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
        book = ElementTree.fromstring(z.read("xl/workbook.xml"))
        rels = ElementTree.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        target = {r.get("Id"): r.get("Target") for r in rels.findall("p:Relationship", NS)}
        sheets = book.findall("m:sheets/m:sheet", NS)
        for sheet in sheets:
            name = sheet.get("name")
            print("sheet\t" + esc(name))
            part = "xl/" + target[sheet.get("{%s}id" % NS["r"])]
            root = ElementTree.fromstring(z.read(part))
            for c in root.iter("{%s}c" % NS["m"]):
                f = c.find("m:f", NS)
                v = c.find("m:v", NS)
                inline = c.find("m:is", NS)
                value = v.text if v is not None else ""
                if c.get("t") == "s" and value:
                    value = strings[int(value)]
                elif inline is not None:
                    value = "".join(t.text or "" for t in inline.iter("{%s}t" % NS["m"]))
                formula = f.text if f is not None and f.text else ""
                if not value and not formula:
                    continue
                print("cell\t%s\t%s\t%s\t%s" % (esc(name), c.get("r"), esc(formula), esc(value)))
        for d in book.findall("m:definedNames/m:definedName", NS):
            local = d.get("localSheetId")
            scope = sheets[int(local)].get("name") if local is not None else ""
            print("name\t%s\t%s\t%s" % (esc(d.get("name")), esc(scope), esc(d.text)))
        comments = sum(len(re.findall(rb"<comment ", z.read(n))) for n in names
                       if re.match(r"xl/comments\d*\.xml$", n))
        charts = len([n for n in names if re.match(r"xl/charts/chart\d*\.xml$", n)])
        pictures = len([n for n in names if n.startswith("xl/media/")])
        print("count\tcomments\t%d" % comments)
        print("count\tcharts\t%d" % charts)
        print("count\tpictures\t%d" % pictures)


for p in sys.argv[1:]:
    try:
        view(p)
    except Exception as e:  # one file that cannot be read does not hide the others
        print("error\t%s\t%s" % (esc(p), esc(type(e).__name__ + ": " + str(e))))
