#!/usr/bin/env bash
# The update download, before and after a change: two bench_ota binaries run the
# BM_PlainVsMd5Download64MiB benchmarks alternately, so that a change in the machine's load falls
# on both alike. Each run prints the load before it and, for the cloud that sends as fast as
# loopback takes it and for each link it paces, the plain GET's speed, the download's with its
# MD5, their ratio (goal: at least 0.9) beside the best any MD5 download could reach (the hash
# runs at one core's pace), and the processor time of the receiving thread and of the whole
# download against the plain GET's (goal: at most 1.5) beside its floor (the plain GET plus the
# hash alone). Then the medians of each binary.
#
# Usage: bench/ota_ab.sh BEFORE AFTER
# Environment: ROUNDS (default 4).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/ab_runs.sh
. "$here/bench/ab_runs.sh"
ab_init ota_ab "$@"
fields="plain_MBps md5_MBps md5_speed_x floor_speed_x md5_thread_cpu_x md5_cpu_x floor_cpu_x"

# The counters of one run's CSV lines, one line per link ("loopback" or "link_<MB/s>"), the
# counters in the order of $fields.
counters() {
  awk -F, -v want="$fields" '
    /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
    /^"BM_PlainVsMd5Download64MiB/ {
      n = split(want, w, " ")
      match($1, /link_Bps:[0-9]+/)
      rate = substr($1, RSTART + 9, RLENGTH - 9) / 1e6
      line = rate == 0 ? "loopback" : "link_" rate
      for (i = 1; i <= n; i++) line = line " " sprintf("%.3f", $(col["\"" w[i] "\""]))
      print line
    }'
}

ab_run() {
  "$1" --benchmark_filter=PlainVsMd5 --benchmark_format=csv 2>/dev/null | counters
}
ab_show() {
  printf '%s round %d, %s, load %s: plain %.0f MB/s, md5 %.0f MB/s, speed %.2f (floor %.2f),' \
    "$1" "$2" "$4" "$3" "$5" "$6" "$7" "$8"
  printf ' cpu: thread %.2f, whole %.2f (floor %.2f)\n' "$9" "${10}" "${11}"
}
ab_rounds
ab_medians ""
