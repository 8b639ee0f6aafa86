#!/usr/bin/env python3
"""check_links.py on a small made-up tree: it must pass good links, ignore
code and comments, and name every broken file and anchor.

    check_links_test.py CHECK_LINKS
"""
import os
import subprocess
import sys
import tempfile

README = """# Tool

**Contents:** [下载和使用](#下载和使用中文) · [Two commands](#two-commands) · [again](#notes-1)

## 下载和使用（中文）
## Two commands
## Notes
## Notes

![shot](docs/shot.png) [page](docs/page.md#the-writers-guarantees) [folder](docs/)
[site](https://example.invalid/x.md) [mail](mailto:a@example.invalid) [ref]

[ref]: docs/page.md

`[in code](missing-in-span.md)` <!-- [commented](missing-in-comment.md) -->

```
[in a block](missing-in-block.md)
```
"""

PAGE = """# Page
## The writer's guarantees
[back](../README.md#two-commands) [self](#page)
"""


def run(tool, root):
    return subprocess.run([sys.executable, tool, root], capture_output=True, text=True)


def main():
    tool = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "shot.png"), "wb"):
            pass
        with open(os.path.join(root, "docs", "page.md"), "w", encoding="utf-8") as f:
            f.write(PAGE)
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write(README)

        good = run(tool, root)
        if good.returncode != 0:
            failures.append(f"a tree of good links fails:\n{good.stderr}")

        with open(os.path.join(root, "docs", "broken.md"), "w", encoding="utf-8") as f:
            f.write("[gone](gone.md) [bad anchor](page.md#no-such-heading) ![img](../shot.png)\n"
                    "[ref]: ../nowhere/\n")
        bad = run(tool, root)
        if bad.returncode != 1:
            failures.append(f"broken links give exit status {bad.returncode}, not 1")
        for expected in ("docs/broken.md:1: gone.md", "docs/broken.md:1: page.md#no-such-heading",
                         "docs/broken.md:1: ../shot.png", "docs/broken.md:2: ../nowhere/"):
            if expected not in bad.stderr:
                failures.append(f"not reported: {expected}")
        if bad.stderr.count("broken link:") != 4:
            failures.append(f"reported other than the four broken links:\n{bad.stderr}")
        for ignored in ("missing-in-span", "missing-in-comment", "missing-in-block", "example.invalid"):
            if ignored in bad.stderr:
                failures.append(f"checked what is no relative link: {ignored}")

    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
