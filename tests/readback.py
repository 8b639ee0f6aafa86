#!/usr/bin/python3
"""Reads a subtitle file with a reader from Debian's packages and prints the
cues it sees as JSON: [[start_ms, end_ms, text], ...].

    readback.py srt FILE    srt.parse (python3-srt), strict: any data it
                            cannot parse is an error
    readback.py vtt FILE    webvtt.read (python3-webvtt)
"""
import json
import sys


def srt_cues(path):
    import srt
    from datetime import timedelta

    ms = timedelta(milliseconds=1)
    with open(path, encoding="utf-8", newline="") as f:
        data = f.read()
    return [[s.start // ms, s.end // ms, s.content] for s in srt.parse(data, ignore_errors=False)]


def vtt_cues(path):
    import webvtt

    cues = []
    for c in webvtt.read(path):
        # raw_text: the cue text as written (text would also drop anything
        # between '<' and '>'). The reader leaves character references as they
        # are; WebVTT defines them, so they are decoded here.
        text = c.raw_text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
        cues.append([round(c.start_in_seconds * 1000), round(c.end_in_seconds * 1000), text])
    return cues


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        if f.read(3) == b"\xef\xbb\xbf":
            sys.exit("%s begins with a byte-order mark" % path)
    cues = srt_cues(path) if kind == "srt" else vtt_cues(path)
    json.dump(cues, sys.stdout, ensure_ascii=False)


main()
