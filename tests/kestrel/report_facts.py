"""Reads an HTML verification record with Python's own HTML parser, which
shares nothing with the program that wrote it, and prints what a test
checks of it, one "name=value" line each."""
import base64
import re
import struct
import sys
from html.parser import HTMLParser


class Report(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.doctype = ""
        self.stack = []  # (tag, classes) of the open elements
        self.text = {}  # text of the first element with a class, by class
        self.style = ""
        self.title = ""
        self.outside = 0  # attributes that would fetch something (a data: URI fetches nothing)
        self.pictures = []  # per picture of an image: [outlines, other outlines, scan lines, "WxH" of its PNG]
        self.source = {}  # the file's facts
        self.document_ids = []  # of every section, in order
        self.sections = 0
        self.scan_rows = 0
        self.thumbnails = []  # polyline point counts of the rows' plots
        self.plot_edges = 0
        self.plot_quiet_zones = 0
        self.plot_limit = ""  # the limiting character's band: "start,end" in samples
        self.plot_defect = ""  # the worst defect's ring: its sample
        self.figure_lines = {"scan-figures": [], "symbol-figures": []}  # the figures rows' texts
        self._figures = None  # (kind, text) of the figures row being read
        self.plots = 0
        self.tables = []  # each table's rows of cell texts
        self.record = {}
        self.identity = {}
        self.checks = {"failed": [], "not-checked": []}  # the verdict's listed requirements by outcome
        self._term = None
        self._dl = None  # the dl whose terms are being read
        self._item = None  # (outcome, text) of the verdict's list item being read
        self._cell = None
        self._capture = []  # classes whose text is being gathered

    def handle_decl(self, decl):
        self.doctype = decl

    def inside(self, tag, css_class=None):
        return any(t == tag and (css_class is None or css_class in c) for t, c in self.stack)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        void = tag in ("meta", "br", "img", "link", "input", "hr", "rect", "line", "polyline", "path", "circle",
                       "polygon", "image")
        self.outside += sum(1 for k in ("src", "href", "xlink:href") if k in a and not a[k].startswith("data:"))
        if "document-id" in classes:
            self.document_ids.append("")
        if tag == "svg" and "picture" in classes:
            self.pictures.append([0, 0, 0, ""])
        if self.pictures and self.inside("svg", "picture"):
            picture = self.pictures[-1]
            picture[0] += tag == "polygon" and "outline" in classes
            picture[1] += tag == "polygon" and "other-outline" in classes
            picture[2] += tag == "line" and "scan-line" in classes
            if tag == "image" and a.get("href", "").startswith("data:image/png;base64,"):
                png = base64.b64decode(a["href"].split(",", 1)[1])
                if png[:8] == b"\x89PNG\r\n\x1a\n":
                    picture[3] = "%dx%d" % struct.unpack(">II", png[16:24])
        if tag == "section" and "symbol" in classes:
            self.sections += 1
        if tag == "tr" and "scan" in classes:
            self.scan_rows += 1
        if tag == "table":
            self.tables.append([])
        if tag == "tr" and self.tables:
            self.tables[-1].append([])
        if tag in ("td", "th"):
            self._cell = ""
        if tag == "svg" and self.inside("div", "plot"):
            self.plots += 1
        if tag == "polyline" and self.inside("svg", "thumbnail"):
            self.thumbnails.append(len(a.get("points", "").split()))
        if self.inside("div", "plot"):
            self.plot_edges += "edge" in classes
            self.plot_quiet_zones += "quiet-zone" in classes
            if tag == "rect" and "limit" in classes:
                self.plot_limit = a.get("data-start", "") + "," + a.get("data-end", "")
            if tag == "circle" and "defect" in classes:
                self.plot_defect = a.get("data-at", "")
        if tag == "tr":
            kind = next((c for c in classes if c in self.figure_lines), None)
            self._figures = (kind, "") if kind else None
        for c in classes:
            if c not in self.text:
                self.text[c] = ""
                self._capture.append(c)
        if tag == "dt" and (self.inside("dl", "record") or self.inside("dl", "identity") or self.inside("dl", "source")):
            self._term = ""
            self._dl = (self.record if self.inside("dl", "record") else
                        self.source if self.inside("dl", "source") else self.identity)
        if tag == "li" and self.inside("div", "verdict"):
            kind = next((c for c in classes if c in self.checks), None)
            self._item = (kind, "") if kind else None
        if not void:
            self.stack.append((tag, classes))

    def handle_endtag(self, tag):
        # Elements that were never pushed (void and self-closing ones) close
        # nothing.
        while any(t == tag for t, _ in self.stack):
            t, classes = self.stack.pop()
            for c in classes:
                if c in self._capture:
                    self._capture.remove(c)
            if t == tag:
                break
        if tag in ("td", "th") and self.tables and self.tables[-1] and self._cell is not None:
            self.tables[-1][-1].append(self._cell.strip())
            self._cell = None
        if tag == "dt" and self._term is not None:
            self._pending_term = self._term.strip()
            self._term = None
        if tag == "dd":
            self._pending_term = None
        if tag == "tr" and self._figures:
            kind, text = self._figures
            self.figure_lines[kind].append(" ".join(text.split()))
            self._figures = None
        if tag == "li" and self._item:
            kind, text = self._item
            # The item's first word or two name its outcome.
            self.checks[kind].append(text.strip().split(" ", 2 if kind == "not-checked" else 1)[-1])
            self._item = None

    def handle_data(self, data):
        if self.inside("style"):
            self.style += data
        if self.inside("span", "document-id"):
            self.document_ids[-1] += data
        if self.inside("title"):
            self.title += data
        if self._cell is not None:
            self._cell += data
        if self._term is not None:
            self._term += data
        elif self.inside("dd") and self._dl is not None and getattr(self, "_pending_term", None):
            self._dl[self._pending_term] = self._dl.get(self._pending_term, "") + data
        if self._item:
            self._item = (self._item[0], self._item[1] + data)
        if self._figures:
            self._figures = (self._figures[0], self._figures[1] + data)
        for c in self._capture:
            self.text[c] += data


def main(path):
    with open(path, encoding="utf-8") as f:
        html = f.read()
    r = Report()
    r.feed(html)
    r.close()
    answers = next((t for t in r.tables if t and t[0][:2] == ["Plug-in", "Verdict"]), [])
    parameters = next((t for t in r.tables if t and t[0][:1] == ["Parameter"]), [])
    facts = {
        "doctype": r.doctype,
        "title": r.title,
        "outside": r.outside + len(re.findall(r"url\(|@import", r.style)),
        "a4": int(bool(re.search(r"@page\s*{[^}]*size:\s*A4", r.style))),
        "sections": r.sections,
        "notation": r.text.get("notation", "").strip(),
        "letter": r.text.get("letter", "").strip(),
        "data": r.text.get("data", "").strip(),
        "scan_rows": r.scan_rows,
        "thumbnails": ",".join(str(n) for n in r.thumbnails),
        "plots": r.plots,
        "plot_edges": r.plot_edges,
        "plot_quiet_zones": r.plot_quiet_zones,
        "plot_limit": r.plot_limit,
        "plot_defect": r.plot_defect,
        "scan_figures": "|".join(r.figure_lines["scan-figures"]),
        "symbol_figures": "|".join(r.figure_lines["symbol-figures"]),
        "parameters": ",".join(row[0] for row in parameters[1:]),
        "answers": ";".join(row[0] + " " + row[1] for row in answers[1:]),
        "SerialNumber": r.record.get("SerialNumber", "").strip(),
        "lastcal": r.record.get("lastcal", "").strip(),
        "verdict": r.text.get("state", "").strip(),
        "failed": ";".join(r.checks["failed"]),
        "not_checked": ";".join(r.checks["not-checked"]),
        "met": " ".join(r.text.get("met", "").split()),
        "document_id": r.text.get("document-id", "").strip(),
        "uncalibrated": r.text.get("scale", "").strip(),
        "page_numbers": int(bool(re.search(r"counter\(page\).*counter\(pages\)", r.style))),
    }
    facts["document_ids"] = ",".join(i.strip() for i in r.document_ids)
    facts["pictures"] = ";".join("%d,%d,%d,%s" % tuple(p) for p in r.pictures)
    facts["run_note"] = r.text.get("run-note", "").strip()
    for name, value in r.identity.items():
        facts["identity." + name] = value.strip()
    for name, value in r.source.items():
        facts["source." + name] = value.strip()
    for k, v in facts.items():
        print(f"{k}={v}")


if __name__ == "__main__":
    main(sys.argv[1])
