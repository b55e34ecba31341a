"""Reads a PDF that a browser printed, through poppler's pdfinfo and
pdftotext, and prints what a test checks of it, one "name=value" line each:
its pages and their size, the height of its smallest word of two characters
or more (in points, how legible the smallest text is; a single character
turned on its side, as in an axis label, measures its width instead), the words that lie outside their page
(clipped), and each page's text."""
import html
import re
import subprocess
import sys


def main(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    width, height = (float(v) for v in re.search(r"^Page size:\s+([\d.]+) x ([\d.]+)", info, re.M).groups())
    boxes = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, check=True).stdout
    smallest, outside, words = 1e9, 0, 0
    for m in re.finditer(r'<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)<',
                         boxes):
        x0, y0, x1, y1 = (float(v) for v in m.groups()[:4])
        words += 1
        if len(html.unescape(m.group(5))) >= 2:
            smallest = min(smallest, y1 - y0)
        outside += x0 < 0 or y0 < 0 or x1 > width or y1 > height
    print(f"pages={pages}")
    print(f"size={width:.0f}x{height:.0f}")
    print(f"words={words}")
    print(f"smallest_word={smallest:.2f}")
    print(f"outside={outside}")
    for page in range(1, pages + 1):
        text = subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), path, "-"],
                              capture_output=True, text=True, check=True).stdout
        print(f"text{page}=" + " ".join(text.split()))


if __name__ == "__main__":
    main(sys.argv[1])
