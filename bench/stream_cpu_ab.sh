#!/usr/bin/env bash
# The layer stream's processor time, before and after a change: two bench_fpga_image binaries
# run the BM_StreamDenseLayerToSimulator benchmarks (the simulator on a thread of the benchmark,
# then in a process of its own) alternately, so that a change in the machine's load falls on
# both alike. Each run prints the load before it and, per dense layer, the streaming thread's
# processor time, the bare SPI exchange of the same blocks without a BUSY wait (the floor of the
# simulated socket) and the decode and pack alone, all three timed in the same iterations; the
# ratios of the stream to the decode and pack (goal: at most 2) and to the floor; and the
# stream's speed against the 5 MB/s wire (goal: at least 1). Then the medians of each binary.
#
# Usage: bench/stream_cpu_ab.sh BEFORE AFTER
# Environment: ROUNDS (default 4), MIN_TIME (seconds of each run, default 1: one layer).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/ab_runs.sh
. "$here/bench/ab_runs.sh"
ab_init stream_cpu_ab "$@"
fields="stream_cpu_ms floor_cpu_ms decode_pack_cpu_ms x_decode_pack floor_x_decode_pack x_floor x_wire"

# The counters of one run's CSV lines, one line per simulator placement ("thread": in the
# benchmark's process, "process": a process of its own), the counters in the order of $fields.
counters() {
  awk -F, -v want="$fields" '
    /^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
    /^"BM_StreamDenseLayerToSimulator/ {
      n = split(want, w, " ")
      line = ($1 ~ /Process/) ? "process" : "thread"
      for (i = 1; i <= n; i++) line = line " " sprintf("%.3f", $(col["\"" w[i] "\""]))
      print line
    }'
}

ab_run() {
  "$1" --benchmark_filter=StreamDenseLayer --benchmark_min_time="${MIN_TIME:-1}" \
    --benchmark_format=csv 2>/dev/null | counters
}
ab_show() {
  printf '%s round %d, simulator in a %s, load %s: stream %.0f ms, floor %.0f ms,' \
    "$1" "$2" "$4" "$3" "$5" "$6"
  printf ' decode+pack %.0f ms; stream/decode %.2f, floor/decode %.2f, stream/floor %.2f,' \
    "$7" "$8" "$9" "${10}"
  printf ' x_wire %.2f\n' "${11}"
}
ab_rounds
ab_medians "simulator in a "
