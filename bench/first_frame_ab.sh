#!/usr/bin/env bash
# Two glintpanel binaries compared by bench/first_frame.sh, alternated so that a change in the
# machine's load falls on both alike: ROUNDS rounds of RUNS starts each, the load before each
# block, then the median first frame and main-thread processor time of each binary over all its
# starts.
#
# Usage: bench/first_frame_ab.sh BEFORE AFTER [BUILD_DIR]   (BUILD_DIR gives glint-sim)
# Environment: ROUNDS (default 4), RUNS (default 3).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 BEFORE AFTER [BUILD_DIR]" >&2; exit 2; }
bins=("$1" "$2")
build="${3:-$here/../build/dev}"
rounds="${ROUNDS:-4}"
out="$(mktemp -d "${TMPDIR:-/tmp}/glint-ab.XXXXXX")"
trap 'rm -rf "$out"' EXIT
for round in $(seq "$rounds"); do
  for i in 0 1; do
    echo "round $round, ${bins[$i]}: load $(cut -d' ' -f1-3 /proc/loadavg)"
    GLINTPANEL="${bins[$i]}" RUNS="${RUNS:-3}" "$here/first_frame.sh" "$build" |
      grep '^run ' | tee -a "$out/$i" | sed 's/^/  /'
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%d", v[int((NR + 1) / 2)] }'; }
for i in 0 1; do
  wall="$(sed -E 's/.* after ([0-9]+) ms.*/\1/' "$out/$i" | median)"
  cpu="$(sed -E 's/.*main thread: ([0-9]+) ms on.*/\1/' "$out/$i" | median)"
  faults="$(sed -E 's/.* ([0-9]+) page faults.*/\1/' "$out/$i" | median)"
  echo "${bins[$i]}: first frame median $wall ms, main thread $cpu ms on a processor," \
    "$faults page faults ($(wc -l <"$out/$i") starts)"
done
