#!/usr/bin/python3
"""Checks that an ASS file fits its video, as libass draws it and ffmpeg
reads it.

    ass_fit.py FILE.ass TEXTS.srt [WIDTHxHEIGHT]

TEXTS.srt holds the same subtitles as FILE.ass (the companion's SRT of the
same draft); its PlayResX x PlayResY must be WIDTHxHEIGHT when that is
given. FILE.ass is drawn by ffmpeg's subtitles filter (libass) on frames of
its PlayResX x PlayResY at the middle of every Dialogue, in one ffmpeg
process; every drawn pixel must lie inside the frame, at least half a side
margin from its left and right edges. ffmpeg's read-back of the file
(ffmpeg -i FILE.ass -f srt -) must give each text with only the line breaks
added and the spaces at them removed, no added line starting with closing
punctuation or ending with opening punctuation. The fonts are the system's
through tests/ass_fonts.conf, which gives the style's fonts the
WenQuanYi Micro Hei of fonts-wqy-microhei.
"""
import os
import re
import subprocess
import sys
from datetime import timedelta

import srt

CLOSING = set("，。、；：？！）」』】》〉…”’,.;:?!)]")
OPENING = set("（「『【《〈“‘([")
WORD_JOINER = "\u2060"
HERE = os.path.dirname(os.path.abspath(__file__))

failures = []


def fail(message):
    failures.append(message)


def stamp_ms(stamp):
    h, m, s = stamp.split(":")
    return (int(h) * 3600 + int(m) * 60) * 1000 + round(float(s) * 1000)


def read_ass(path):
    with open(path, encoding="utf-8-sig") as f:
        lines = f.read().splitlines()
    info = dict(line.split(": ", 1) for line in lines if line.startswith(("PlayResX: ", "PlayResY: ")))
    style = next(line for line in lines if line.startswith("Style: "))[len("Style: "):].split(",")
    dialogues = []
    for line in lines:
        if line.startswith("Dialogue: "):
            fields = line[len("Dialogue: "):].split(",", 9)
            dialogues.append((stamp_ms(fields[1]), stamp_ms(fields[2])))
    return int(info["PlayResX"]), int(info["PlayResY"]), style[1], int(style[2]), int(style[19]), int(style[20]), dialogues


def filter_path(path):
    # A path as one value of a filter option inside a filter graph.
    return "'" + path.replace("\\", "\\\\").replace("'", "'\\\\\\''").replace(":", "\\:") + "'"


def check_drawing(path, width, height, font, left, right, dialogues):
    middles = sorted({(start + end) // 2 for start, end in dialogues if end > start})
    if not middles:
        return
    # One frame per middle: frame n of the source is moved to middles[n], by
    # a sum nested as a balanced tree (ffmpeg's expressions nest only so deep).
    def sum_of(terms):
        if len(terms) == 1:
            return terms[0]
        half = len(terms) // 2
        return "(%s+%s)" % (sum_of(terms[:half]), sum_of(terms[half:]))

    times = sum_of(["eq(N\\,%d)*%d" % (n, t) for n, t in enumerate(middles)])
    graph = ("[0:v]format=gray,settb=1/1000,setpts=%s,split[a][b];[a]subtitles=filename=%s[s];"
             "[s][b]blend=all_mode=difference,bbox=min_val=1" % (times, filter_path(path)))
    env = dict(os.environ, FONTCONFIG_FILE=os.path.join(HERE, "ass_fonts.conf"))
    run = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "info", "-f", "lavfi", "-i",
                          "color=c=gray:s=%dx%d:r=1:d=%d,format=gray" % (width, height, len(middles)), "-filter_complex", graph,
                          "-fps_mode", "passthrough", "-f", "null", "-"],
                         capture_output=True, env=env, check=False)
    log = run.stderr.decode("utf-8", errors="replace")
    if run.returncode != 0:
        sys.exit("ffmpeg failed on %s: %s" % (path, log))
    chosen = re.findall(r"fontselect: \((.*?), \d+, \d+\) -> (\S+)", log)
    if not chosen or any(name != font or "wqy-microhei" not in file for name, file in chosen):
        fail("%s: the style's font %s was not drawn with WenQuanYi Micro Hei: %s" % (path, font, chosen))
    drawn = 0
    for t, x1, x2, y1, y2 in re.findall(r"pts_time:(\S+) x1:(-?\d+) x2:(-?\d+) y1:(-?\d+) y2:(-?\d+)", log):
        drawn += 1
        x1, x2, y1, y2 = int(x1), int(x2), int(y1), int(y2)
        if x1 < left / 2 or width - 1 - x2 < right / 2 or y1 < 1 or y2 > height - 2:
            fail("%s at %ss: drawn from x %d to %d, y %d to %d on %dx%d with margins %d and %d"
                 % (path, t, x1, x2, y1, y2, width, height, left, right))
    if drawn == 0:
        fail("%s: nothing drawn" % path)


def shown_lines(text):
    # The lines of a text as the ASS writer keeps them: no blank line, no
    # spaces or tabs at the text's two ends.
    lines = [line for line in text.replace("\r\n", "\n").split("\n") if line.strip(" \t")]
    if lines:
        lines[0] = lines[0].lstrip(" \t")
        lines[-1] = lines[-1].rstrip(" \t")
    return lines


def libass_text(text):
    return text.replace("\\{", "{").replace(WORD_JOINER, "")


def check_text(path, original, wrapped, where):
    pieces = wrapped.split("\n")
    k = 0
    for line in shown_lines(original):
        at, first = 0, True
        while True:
            if k == len(pieces) or not line.startswith(pieces[k], at) or (not first and not pieces[k]):
                fail("%s %s: %r is not %r with line breaks" % (path, where, wrapped, original))
                return
            piece = pieces[k]
            k += 1
            at += len(piece)
            if at == len(line):
                break
            # A break the writer added: spaces dropped, punctuation kept in place.
            while at < len(line) and line[at] == " ":
                at += 1
            if piece[-1] in OPENING or line[at] in CLOSING:
                fail("%s %s: a line break between %r and %r" % (path, where, piece, line[at:]))
            first = False
    if k != len(pieces):
        fail("%s %s: %r is not %r with line breaks" % (path, where, wrapped, original))


def check_read_back(path, texts_path, font, size):
    run = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "srt", "-"],
                         capture_output=True, check=False)
    if run.returncode != 0 or run.stderr:
        sys.exit("ffmpeg failed on %s: %s" % (path, run.stderr.decode(errors="replace")))
    read = list(srt.parse(run.stdout.decode("utf-8"), ignore_errors=False))
    with open(texts_path, encoding="utf-8-sig", newline="") as f:
        texts = list(srt.parse(f.read(), ignore_errors=False))
    if len(read) != len(texts):
        fail("%s: ffmpeg reads %d texts, the SRT has %d" % (path, len(read), len(texts)))
        return
    wrapper = re.compile(r'<font face="%s" size="%d">(.*)</font>' % (re.escape(font), size), re.S)
    for i, (cue, text) in enumerate(zip(read, texts)):
        m = wrapper.fullmatch(cue.content.replace("\r\n", "\n"))
        if not m:
            fail("%s: text %d without the style's font around it: %r" % (path, i + 1, cue.content))
            continue
        check_text(path, text.content, libass_text(m.group(1)), "text %d" % (i + 1))


def main():
    path, texts_path = sys.argv[1], sys.argv[2]
    width, height, font, size, left, right, dialogues = read_ass(path)
    if len(sys.argv) > 3 and sys.argv[3] != "%dx%d" % (width, height):
        fail("%s: a script of %dx%d, not %s" % (path, width, height, sys.argv[3]))
    check_drawing(path, width, height, font, left, right, dialogues)
    check_read_back(path, texts_path, font, size)
    for message in failures[:20]:
        print(message)
    if failures:
        sys.exit(1)
    print("%s fits %dx%d: %d texts" % (path, width, height, len(dialogues)))


main()
