#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 20) on a corpus seeded from the sample drafts, the JSON test suite and
# generated drafts. A crash, a leak, undefined behaviour or a hang fails.
#   scripts/fuzz.sh [SECONDS] [CORPUS_ROOT]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds=${1:-20}
corpus_root=${2:-$(mktemp -d)}
source "$here/scripts/setup.sh"
draftsrt_install_missing clang-14 libclang-rt-14-dev
build="${DRAFTSRT_FUZZ_BUILD:-$here/build-fuzz}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDRAFTSRT_FUZZ=ON -DDRAFTSRT_GUI=OFF -DDRAFTSRT_TESTS=OFF -DDRAFTSRT_BENCH=OFF >/dev/null
cmake --build "$build"

mkdir -p "$corpus_root"/{decode,timeline,srt,text,settings}
find "$here/examples" \( -name draft.json -o -name draft_content.json -o -name draft_info.json \) | while read -r f; do cp "$f" "$corpus_root/decode/example-$(cksum <"$f" | cut -d' ' -f1).json"; done
real="$here/../shared/testdata/realdrafts"
[ -d "$real" ] && find "$real" -name 'draft*.json' -size -256k | while read -r f; do cp "$f" "$corpus_root/decode/real-$(cksum <"$f" | cut -d' ' -f1).json"; done
# Templates, compound clips (nested, sped up, cut) and equal time lines.
printf '%s' '{"materials":{"texts":[{"id":"a","content":"<b>x</b>"},{"id":"b","content":"{\"text\":\"y\"}"}],"text_templates":[{"id":"t","text_info_resources":[{"text_material_id":"a"},{"text_material_id":"b"}]}],"drafts":[{"id":"c","draft":{"materials":{"texts":[{"id":"n","content":"z"}],"drafts":[{"id":"d","draft":{"materials":{"texts":[{"id":"m","content":"w"}]},"tracks":[{"segments":[{"material_id":"m","target_timerange":{"start":0,"duration":500}}]}]}}]},"tracks":[{"segments":[{"material_id":"n","target_timerange":{"start":100,"duration":2000}},{"material_id":"v","extra_material_refs":["d","c"],"target_timerange":{"duration":900}}]}]}}]},"tracks":[{"segments":[{"material_id":"v","extra_material_refs":["s","c"],"target_timerange":{"start":1000,"duration":1500},"source_timerange":{"start":300},"speed":1.5}]},{"segments":[{"material_id":"t","target_timerange":{"start":0,"duration":1000}},{"material_id":"a","target_timerange":{"start":0,"duration":1000}}]}]}' >"$corpus_root/decode/clips.json"
# Clips that show the next level twice over: within the full budget of compound clips, past fuzz_decode's small one.
printf '%s' '{"materials":{"texts":[],"drafts":[{"id":"c0","draft":{"materials":{"texts":[]},"tracks":[{"segments":[{"material_id":"v","extra_material_refs":["c1"],"target_timerange":{"start":0,"duration":1000}},{"material_id":"v","extra_material_refs":["c1"],"target_timerange":{"start":0,"duration":1000}}]}]}},{"id":"c1","draft":{"materials":{"texts":[]},"tracks":[{"segments":[{"material_id":"v","extra_material_refs":["c2"],"target_timerange":{"start":0,"duration":1000}},{"material_id":"v","extra_material_refs":["c2"],"target_timerange":{"start":0,"duration":1000}}]}]}},{"id":"c2","draft":{"materials":{"texts":[]},"tracks":[{"segments":[{"material_id":"v","extra_material_refs":["c3"],"target_timerange":{"start":0,"duration":1000}},{"material_id":"v","extra_material_refs":["c3"],"target_timerange":{"start":0,"duration":1000}}]}]}},{"id":"c3","draft":{"materials":{"texts":[{"id":"a","content":"x"}]},"tracks":[{"segments":[{"material_id":"a","target_timerange":{"start":0,"duration":1000}}]}]}}]},"tracks":[{"segments":[{"material_id":"v","extra_material_refs":["c0"],"target_timerange":{"start":0,"duration":1000}}]}]}' >"$corpus_root/decode/clips-twice.json"
printf '\xef\xbb\xbf  eyJhIjoxfQ==' >"$corpus_root/decode/encrypted.txt"
printf '\xef\xbb\xbf%s' '{"materials":{"texts":[{"id":"a","content":"x"}]},"tracks":[{"segments":[{"material_id":"a","target_timerange":{"start":0,"duration":1}}]}]}' >"$corpus_root/decode/mark.json"
suite="$here/../shared/testdata/jsontestsuite/test_parsing"
[ -d "$suite" ] && cp "$suite"/*.json "$corpus_root/decode/"
for n in 0 1 3 7; do "$build/gen-draft" "$corpus_root/decode/generated-$n.json" $n 2000 $n; done
printf '\x00\x40\x42\x0f\x00\x00\x00\x00\x00\xa0\x25\x26\x00\x00\x00\x00\x00' >"$corpus_root/timeline/seed"
printf '00:00:01,000 --> 00:00:02,000\x00line one\nline two\r\n\x00K2\x00V2' >"$corpus_root/srt/seed"
printf 'K\x00\n \t\r\n\na\r\n\r\nb\r\x00K2\x00 ' >"$corpus_root/srt/blank-lines"
printf 'K\x00a-->b\n5\n00:00:01,000 --> 00:00:02,000\r\n1\xef\xbc\x8c2:3\x00K2\x001.2.3' >"$corpus_root/srt/time-lines"
printf '<font id=""><size=5>[大家好 & <i>]</size></font>' >"$corpus_root/text/tags"
printf '<font id="" face="">这个四十岁的老太要离二婚</font>' >"$corpus_root/text/tags-without-brackets"
printf '{"styles":[],"text":"a\\n\\nb --> c"}' >"$corpus_root/text/json"
printf '中文😀e\xcc\x81\r\n\r\n\x1b\xff' >"$corpus_root/text/mixed"
printf '\xe3\x80\x80\xe3\x80\x80私が \xe3\x80\x80\r\n\t\xe3\x80\x80下\xe3\x80\n\xe3\x80\x80' >"$corpus_root/text/ideographic-spaces"
printf '[General]\r\ncurrentCustomDraftPath="D:\\\\\\x526a\\x6620 \\xd83c\\xdfac\\n"\r\n[Other]\r\n;x=1\r\n' >"$corpus_root/settings/ini"
printf '{"main_timeline_id":"0B1E9A6C-1D2A-4C5B-9E3F-7A8B9C0D1E2F","timelines":[]}' >"$corpus_root/settings/project"
printf '\xef\xbb\xbf \r\n\t{"materials":{}}' >"$corpus_root/settings/head"

status=0
for what in decode timeline srt text settings; do
  echo "== fuzz_$what for ${seconds}s"
  mkdir -p "$corpus_root/artifacts-$what"
  "$build/fuzz/fuzz_$what" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=262144 \
    -print_final_stats=1 -artifact_prefix="$corpus_root/artifacts-$what/" "$corpus_root/$what" \
    2>"$corpus_root/fuzz_$what.log" || status=1
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|cov: |ERROR|SUMMARY" "$corpus_root/fuzz_$what.log" | tail -4
done
[ $status -eq 0 ] || echo "fuzzing found a failure; artifacts in $corpus_root" >&2
exit $status
