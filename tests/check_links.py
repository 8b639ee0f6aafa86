#!/usr/bin/env python3
"""Checks the relative links of README.md and docs/*.md under ROOT.

Every relative link or image must name a file or folder that exists, and a
"#anchor" into a Markdown file must name one of its headings (as GitHub makes
heading anchors). Links inside code blocks, code spans and HTML comments are
not links; links with a scheme (https:, mailto:) are not checked. Prints one
line per broken link and exits 1 when there is any.

    check_links.py ROOT
"""
import os
import re
import sys
import unicodedata
from urllib.parse import unquote

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^\s)>]*)>?(?:\s+[\"'(][^)]*)?\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)")
HTML = re.compile(r"<(?:a|img)\s[^>]*?(?:href|src)=\"([^\"]*)\"", re.IGNORECASE)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """(line number, line) outside fenced code, with code spans and HTML comments blanked."""
    text = re.sub(r"<!--.*?-->", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.DOTALL)
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1)[0] == fence[0] and len(opened.group(1)) >= len(fence):
                fence = None
            continue
        if opened:
            fence = opened.group(1)
            continue
        yield number, re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """The anchor GitHub gives a heading: its text in lower case, without
    punctuation or symbols, spaces as hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = text.replace("`", "").replace("*", "")
    kept = []
    for ch in text.lower():
        category = unicodedata.category(ch)
        if ch in "-_" or category[0] in "LNM":
            kept.append(ch)
        elif ch == " ":
            kept.append("-")
    return "".join(kept)


def anchors(path, cache={}):
    if path not in cache:
        found, seen = set(), {}
        with open(path, encoding="utf-8") as f:
            text = f.read()
        fence = None
        for line in text.split("\n"):
            opened = FENCE.match(line)
            if fence:
                if opened and opened.group(1)[0] == fence[0] and len(opened.group(1)) >= len(fence):
                    fence = None
                continue
            if opened:
                fence = opened.group(1)
                continue
            m = HEADING.match(line)
            if m:
                base = slug(m.group(1))
                n = seen.get(base, 0)
                seen[base] = n + 1
                found.add(base if n == 0 else f"{base}-{n}")
        cache[path] = found
    return cache[path]


def targets(line):
    for pattern in (INLINE, HTML):
        for m in pattern.finditer(line):
            yield m.group(1)
    m = REFERENCE.match(line)
    if m:
        yield m.group(1)


def check(root):
    files = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        files += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    broken = []
    for source in files:
        if not os.path.isfile(source):
            broken.append(f"{os.path.relpath(source, root)}: missing")
            continue
        with open(source, encoding="utf-8") as f:
            text = f.read()
        for number, line in prose_lines(text):
            for target in targets(line):
                if not target or SCHEME.match(target):
                    continue
                where, _, anchor = target.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(source), unquote(where))) if where else source
                place = f"{os.path.relpath(source, root)}:{number}: {target}"
                if not os.path.exists(path):
                    broken.append(f"{place}: no such file {os.path.relpath(path, root)}")
                elif anchor and path.endswith(".md") and unquote(anchor).lower() not in anchors(path):
                    broken.append(f"{place}: {os.path.relpath(path, root)} has no heading with the anchor #{anchor}")
    return broken


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_links.py ROOT")
    broken = check(sys.argv[1])
    for line in broken:
        print("broken link:", line, file=sys.stderr)
    if broken:
        print(f"{len(broken)} broken link(s) in README.md and docs/", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
