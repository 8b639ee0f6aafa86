#!/usr/bin/python3
# The baseline of the whole-process benchmark: the same export in plain
# Python 3 (json.load, the pairing loop, the SRT bytes on standard output).
#   peer.py DRAFT_JSON
import json
import sys


def stamp(micros):
    ms = max(0, round(micros / 1000))
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def strf_time(times):
    start = times["start"]
    return stamp(start) + " --> " + stamp(start + times["duration"])


def decode(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    content_dict, time_dict, srt_dict = {}, {}, {}
    texts = data["materials"]["texts"]
    for i in range(len(texts)):
        content_dict[texts[i]["id"]] = texts[i]["content"]
        segment = data["tracks"][1]["segments"][i]
        time_dict[segment["material_id"]] = strf_time(segment["target_timerange"])
    for material_id, line in time_dict.items():
        srt_dict[line] = content_dict[material_id]
    return srt_dict


def main():
    out = []
    for number, (line, text) in enumerate(decode(sys.argv[1]).items(), 1):
        out.append("%d\n%s\n%s\n\n" % (number, line, text))
    sys.stdout.buffer.write("".join(out).encode("utf-8"))


main()
