#!/usr/bin/python3
"""Reads a subtitle file with a reader from Debian's packages and prints the
cues it sees as JSON: [[start_ms, end_ms, text], ...].

    readback.py srt FILE    srt.parse (python3-srt), strict: any data it
                            cannot parse is an error
    readback.py vtt FILE    webvtt.read (python3-webvtt)
    readback.py ass FILE    ffmpeg's ASS reader, through its SRT writer
                            (ffmpeg -i FILE -f srt -), the texts as libass
                            shows them
    readback.py lrc FILE    ffmpeg's LRC reader, its packets as ffprobe
                            shows them (its SRT and ASS writers would change
                            backslashes and braces, and times past 10 hours);
                            the empty lines that clear a text are cues too
    readback.py ffsrt FILE  ffmpeg's SRT reader, its packets as ffprobe shows
    readback.py ffvtt FILE  them; ffvtt: its WebVTT reader

U+2060 WORD JOINER, which the writers put where a text would otherwise read
as markup or a time line, draws as nothing and is left out of every text.
"""
import json
import re
import subprocess
import sys

WORD_JOINER = "\u2060"


def srt_cues(path):
    import srt
    from datetime import timedelta

    ms = timedelta(milliseconds=1)
    with open(path, encoding="utf-8", newline="") as f:
        data = f.read()
    return [[s.start // ms, s.end // ms, s.content.replace(WORD_JOINER, "")]
            for s in srt.parse(data, ignore_errors=False)]


def decode_vtt_references(text):
    # WebVTT defines these character references; the readers leave them as they are.
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")


def vtt_cues(path):
    import webvtt

    cues = []
    for c in webvtt.read(path):
        # raw_text: the cue text as written (text would also drop anything
        # between '<' and '>'). The reader leaves character references as they
        # are; WebVTT defines them, so they are decoded here.
        text = decode_vtt_references(c.raw_text).replace(WORD_JOINER, "")
        cues.append([round(c.start_in_seconds * 1000), round(c.end_in_seconds * 1000), text])
    return cues


def ffmpeg(path, fmt):
    run = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", fmt, "-"],
                         capture_output=True, check=False)
    if run.returncode != 0 or run.stderr:
        sys.exit("ffmpeg failed on %s: %s" % (path, run.stderr.decode(errors="replace")))
    return run.stdout.decode("utf-8")


def libass_text(text):
    """What libass draws for the escapes ffmpeg's SRT writer passes on as
    text: "\\{" is "{", U+2060 is nothing."""
    out, i = [], 0
    while i < len(text):
        if text.startswith("\\{", i):
            out.append("{")
            i += 2
        else:
            if text[i] != WORD_JOINER:
                out.append(text[i])
            i += 1
    return "".join(out)


def ass_cues(path):
    import srt
    from datetime import timedelta

    ms = timedelta(milliseconds=1)
    cues = []
    for s in srt.parse(ffmpeg(path, "srt"), ignore_errors=False):
        # ffmpeg wraps each text in the style's font.
        text = s.content.replace("\r\n", "\n")
        m = re.fullmatch(r'<font face="Microsoft YaHei" size="60">(.*)</font>', text, re.S)
        if not m:
            sys.exit("no font wrapper around %r" % text)
        cues.append([s.start // ms, s.end // ms, libass_text(m.group(1))])
    return cues


def ass_stamp(stamp):
    h, m, s = stamp.split(":")
    return (int(h) * 3600 + int(m) * 60) * 1000 + round(float(s) * 1000)


def packet_cues(path, decode=lambda text: text):
    # The packets of one of ffmpeg's readers, as ffprobe shows them: each
    # text with its time and how long it lasts (in LRC, until the next line).
    run = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_packets", "-show_data", path],
                         capture_output=True, check=False)
    if run.returncode != 0 or run.stderr:
        sys.exit("ffprobe failed on %s: %s" % (path, run.stderr.decode(errors="replace")))
    cues = []
    for packet in json.loads(run.stdout)["packets"]:
        data = b""
        for line in packet.get("data", "").splitlines():
            if line:
                # "00000000: 610a ...  a." - eight groups of hex digits, then the characters.
                data += bytes.fromhex(line[10:50].replace(" ", ""))
        text = decode(data.decode("utf-8").rstrip("\r\n")).replace(WORD_JOINER, "")
        start = round(float(packet["pts_time"]) * 1000)
        cues.append([start, start + round(float(packet["duration_time"]) * 1000), text])
    return cues


def main():
    kind, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        head = f.read(3)
    # Only ASS files begin with a byte-order mark.
    if (head == b"\xef\xbb\xbf") != (kind == "ass"):
        sys.exit("%s: a byte-order mark where none belongs, or none where one does" % path)
    read = {"srt": srt_cues, "vtt": vtt_cues, "ass": ass_cues, "lrc": packet_cues, "ffsrt": packet_cues,
            "ffvtt": lambda p: packet_cues(p, decode_vtt_references)}[kind]
    json.dump(read(path), sys.stdout, ensure_ascii=False)


main()
