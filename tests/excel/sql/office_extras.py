#!/usr/bin/python3
"""Prints the pivot tables and the rich text LibreOffice kept of workbooks, from the .xlsx files
it converted them to, one fact a line, tab-separated (escaped as office_view.py escapes): per
file 'file' (its path); per pivot table 'pivot' (the sheet it is on, its name, its location,
the sheet and range or the name its cache reads); per cell whose text has formatting runs
'rich' (sheet, reference, the runs as text{font properties} joined by '|').

  office_extras.py FILE.xlsx...
"""
import posixpath
import sys
import zipfile
from xml.etree import ElementTree

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
      "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
      "p": "http://schemas.openxmlformats.org/package/2006/relationships"}


def esc(text):
    return (text or "").replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def rels(z, part):
    """The targets of a part's relationships, by id, as paths in the package."""
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    if path not in z.namelist():
        return {}
    root = ElementTree.fromstring(z.read(path))
    return {r.get("Id"): posixpath.normpath(posixpath.join(folder, r.get("Target")))
            for r in root.findall("p:Relationship", NS)}


def run_text(r):
    text = "".join(t.text or "" for t in r.iter("{%s}t" % NS["m"]))
    props = r.find("m:rPr", NS)
    fields = []
    for p in (props if props is not None else []):
        tag = p.tag.split("}")[1]
        value = p.get("val") or p.get("rgb") or p.get("theme") or ""
        fields.append(tag + ("=" + value if value else ""))
    return text + "{" + ",".join(sorted(fields)) + "}"


def view(path):
    print("file\t" + esc(path))
    with zipfile.ZipFile(path) as z:
        rich = []
        if "xl/sharedStrings.xml" in z.namelist():
            root = ElementTree.fromstring(z.read("xl/sharedStrings.xml"))
            for si in root.findall("m:si", NS):
                runs = si.findall("m:r", NS)
                rich.append("|".join(run_text(r) for r in runs) if runs else None)
        book = ElementTree.fromstring(z.read("xl/workbook.xml"))
        targets = rels(z, "xl/workbook.xml")
        for sheet in book.findall("m:sheets/m:sheet", NS):
            name = sheet.get("name")
            part = targets[sheet.get("{%s}id" % NS["r"])]
            root = ElementTree.fromstring(z.read(part))
            for c in root.iter("{%s}c" % NS["m"]):
                v = c.find("m:v", NS)
                if c.get("t") == "s" and v is not None and rich[int(v.text)] is not None:
                    print("rich\t%s\t%s\t%s" % (esc(name), c.get("r"), esc(rich[int(v.text)])))
            for target in rels(z, part).values():
                if "/pivotTables/" not in target:
                    continue
                table = ElementTree.fromstring(z.read(target))
                location = table.find("m:location", NS).get("ref")
                source = ""
                for cache in rels(z, target).values():
                    if "/pivotCache/pivotCacheDefinition" in cache:
                        ws = ElementTree.fromstring(z.read(cache)).find("m:cacheSource/m:worksheetSource", NS)
                        if ws is not None:
                            source = ws.get("name") or "%s!%s" % (ws.get("sheet"), ws.get("ref"))
                print("pivot\t%s\t%s\t%s\t%s" % (esc(name), esc(table.get("name")), location, esc(source)))


for p in sys.argv[1:]:
    try:
        view(p)
    except Exception as e:  # one file that cannot be read does not hide the others
        print("error\t%s\t%s" % (esc(p), esc(type(e).__name__ + ": " + str(e))))
