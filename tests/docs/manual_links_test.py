#!/usr/bin/env python3
"""Checks the manual: every page is reachable from index.html, every link between pages and
every anchor leads somewhere, every picture a page shows is there and is used, and the copy
beside the program holds the same files.

    manual_links_test.py MANUAL_DIR [COPY_DIR]

Prints one line per fault and exits 1 when there is any."""
import os
import sys
import unittest
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit


class Page(HTMLParser):
    """The links, pictures and anchors of one HTML page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []  # (href, line)
        self.images = []  # (src, line)
        self.ids = set()

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        line = self.getpos()[0]
        if a.get("id"):
            self.ids.add(a["id"])
        if tag == "a" and a.get("name"):
            self.ids.add(a["name"])
        if tag == "a" and "href" in a:
            self.links.append((a["href"] or "", line))
        if tag == "link" and "href" in a:
            self.links.append((a["href"] or "", line))
        if tag == "img":
            self.images.append((a.get("src") or "", line))


def parse(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    page.close()
    return page


def check_manual(root):
    """Returns the faults of the manual in folder `root`, one text each."""
    faults = []
    files = set()
    for folder, _, names in os.walk(root):
        for name in names:
            files.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    pages = sorted(f for f in files if f.endswith(".html"))
    if "index.html" not in files:
        return ["index.html is missing"]
    parsed = {p: parse(os.path.join(root, p)) for p in pages}

    used = set()
    reached = {"index.html"}
    todo = ["index.html"]
    while todo:
        page = todo.pop()
        here = os.path.dirname(page)
        info = parsed[page]
        for href, line in info.links:
            parts = urlsplit(href)
            if parts.scheme or parts.netloc:
                if parts.scheme not in ("http", "https", "mailto"):
                    faults.append(f"{page}:{line}: link {href!r} is neither relative nor a web address")
                continue
            target = page if not parts.path else os.path.normpath(os.path.join(here, unquote(parts.path)))
            target = target.replace(os.sep, "/")
            if target.startswith("../") or target not in files:
                faults.append(f"{page}:{line}: link {href!r} leads to no file of the manual")
                continue
            used.add(target)
            if parts.fragment and target.endswith(".html"):
                if unquote(parts.fragment) not in parsed[target].ids:
                    faults.append(f"{page}:{line}: link {href!r}: {target} has no anchor {parts.fragment!r}")
            if target.endswith(".html") and target not in reached:
                reached.add(target)
                todo.append(target)
        for src, line in info.images:
            parts = urlsplit(src)
            target = os.path.normpath(os.path.join(here, unquote(parts.path))).replace(os.sep, "/")
            if parts.scheme or not parts.path or target not in files:
                faults.append(f"{page}:{line}: picture {src!r} is not in the manual")
            else:
                used.add(target)
    # Pages that are shown but that no page links to are orphans; so are pictures no page shows.
    for page in pages:
        if page not in reached:
            faults.append(f"{page}: no page of the manual leads to it from index.html")
    for f in sorted(files - set(pages) - used):
        faults.append(f"{f}: no page of the manual uses it")
    return faults


def compare_copy(root, copy):
    """The files of `root` missing from `copy` or different there."""
    faults = []
    for folder, _, names in os.walk(root):
        for name in names:
            rel = os.path.relpath(os.path.join(folder, name), root)
            other = os.path.join(copy, rel)
            if not os.path.isfile(other):
                faults.append(f"{rel}: missing from the copy beside the program ({copy})")
                continue
            with open(os.path.join(folder, name), "rb") as a, open(other, "rb") as b:
                if a.read() != b.read():
                    faults.append(f"{rel}: the copy beside the program differs (configure again)")
    return faults


class CheckerTest(unittest.TestCase):
    """The checker finds each kind of fault in a small manual broken one way per case."""

    GOOD = {
        "index.html": '<link rel="stylesheet" href="style.css"><a href="a.html#x">a</a><img src="images/p.png">',
        "a.html": '<h2 id="x">X</h2><a href="index.html">back</a><a href="#x">self</a><a href="https://example.org/">w</a>',
        "style.css": "body {}",
        "images/p.png": "png",
    }
    CASES = [
        ("missing page", {"index.html": '<link rel="stylesheet" href="style.css"><a href="b.html">b</a>'
                                        '<a href="a.html#x"></a><img src="images/p.png">'}, "leads to no file"),
        ("missing anchor", {"a.html": '<a href="#y">y</a><a href="index.html"></a>'}, "has no anchor 'y'"),
        ("missing picture", {"a.html": '<h2 id="x"></h2><img src="images/q.png">'}, "picture 'images/q.png'"),
        ("orphan page", {"c.html": '<a href="index.html">back</a>'}, "c.html: no page of the manual leads"),
        ("unused picture", {"images/r.png": "png"}, "images/r.png: no page of the manual uses it"),
        ("outside the manual", {"a.html": '<h2 id="x"></h2><a href="../README.md">r</a>'}, "leads to no file"),
        ("file link", {"a.html": '<h2 id="x"></h2><a href="file:///etc/passwd">p</a>'}, "neither relative"),
    ]

    def build(self, folder, files):
        for name, text in files.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    def test_good_manual_passes(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            self.build(d, self.GOOD)
            self.assertEqual(check_manual(d), [])

    def test_each_fault_is_found(self):
        import tempfile
        for name, change, expected in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                self.build(d, {**self.GOOD, **change})
                faults = check_manual(d)
                self.assertTrue(any(expected in f for f in faults), f"{name}: {faults}")


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    result = unittest.TextTestRunner(stream=sys.stderr, verbosity=0).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(CheckerTest))
    if not result.wasSuccessful():
        return 1
    root = sys.argv[1]
    faults = check_manual(root)
    if len(sys.argv) == 3:
        faults += compare_copy(root, sys.argv[2])
    for fault in faults:
        print(fault)
    pages = sum(1 for _, _, names in os.walk(root) for n in names if n.endswith(".html"))
    print(f"manual: {pages} pages, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
