#!/usr/bin/env bash
# Compares today's build with a build of another commit, which it makes: a
# git worktree of COMMIT in a temporary folder, built there (Release with
# debug information, no window, no tests) and removed afterwards.
#   bench/compare.sh COMMIT [ROUNDS]
# Whole processes: process_bench times today's draftsrt-cli export against
# the other one in the same rounds, on a 10 MB and a 21 MB draft (with the
# Python peer, cat, and each export's peak memory). In process, where both
# commits build decode_bench: each build's own decode benchmark, run in
# turn, its decode and bare-parse medians side by side.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
commit=${1:?usage: bench/compare.sh COMMIT [ROUNDS]}
rounds=${2:-11}
build="${DRAFTSRT_BUILD:-$here/build}"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}

tmp="$(mktemp -d)"
cleanup() {
  git -C "$here" worktree remove --force "$tmp/tree" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
git -C "$here" worktree add --detach "$tmp/tree" "$commit" >/dev/null 2>&1
named="$(git -C "$tmp/tree" rev-parse --short HEAD)"
today="$(git -C "$here" rev-parse --short HEAD)$(git -C "$here" diff --quiet HEAD || echo +changes)"
echo "today: $today; other: $named ($commit)"

# The other build links the same static libraries as today's when its commit
# knows them, so that only the code differs; an older commit ignores the
# prefix and links as it did then.
deps=$("$here/scripts/linux-deps.sh" 2>/dev/null) || deps=""
cmake -S "$tmp/tree" -B "$tmp/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAFTSRT_GUI=OFF \
  -DDRAFTSRT_TESTS=OFF --no-warn-unused-cli -DDRAFTSRT_LINUX_DEPS="$deps" >/dev/null
cmake --build "$tmp/build" -j "$jobs" --target draftsrt-cli >/dev/null
other_bench=""
if cmake --build "$tmp/build" -j "$jobs" --target decode_bench >/dev/null 2>&1; then
  other_bench="$tmp/build/bench/decode_bench"
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAFTSRT_LINUX_DEPS="$deps" >/dev/null
cmake --build "$build" -j "$jobs" --target draftsrt-cli process_bench decode_bench >/dev/null

for megabytes in 10 21; do
  echo
  echo "== whole process, $megabytes MB draft, $rounds rounds"
  "$build/bench/process_bench" --rounds "$rounds" --megabytes "$megabytes" --other-cli "$tmp/build/draftsrt-cli" |
    grep -E '^(draft:|outputs:|draftsrt-cli|Python peer|cat |DOM parse|read \+|peak memory|the other)'
done

if [ -n "$other_bench" ]; then
  echo
  echo "== in process: each build's decode benchmark, in turn, three times (medians of 5 repetitions, ms)"
  filter='^BM_(BareParse|DecodeReusingParser)$'
  medians() {
    "$1" --benchmark_filter="$filter" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_out="$tmp/medians.csv" --benchmark_out_format=csv >/dev/null 2>&1
    awk -F, '/_median"?,/ { gsub(/"/, "", $1); sub(/_median$/, "", $1); printf "%s %s ms  ", $1, $3 }' "$tmp/medians.csv"
  }
  for turn in 1 2 3; do
    echo "today: $(medians "$build/bench/decode_bench")"
    echo "$named: $(medians "$other_bench")"
  done
else
  echo "(the other commit builds no decode_bench: no comparison in process)"
fi
