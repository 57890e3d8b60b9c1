#!/usr/bin/env bash
# The toolkit benchmarks as ratios to a plain fill timed beside them in the same loop (the x_fill
# counter of bench_toolkit), so figures from a loaded machine can be compared: the full redraw
# against a wmemset of the whole screen, the label and bar cases against a wmemset of the
# bar's area. Several binaries (e.g. an older build and the current one) are run in turn, round
# after round, and each ratio is the median over the rounds of the per-run medians.
#
# Usage: bench/toolkit_ratios.sh [BINARY...]   (default build/bench/bench/bench_toolkit)
# Environment: ROUNDS (default 6), REPS (repetitions inside a run, default 5).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${ROUNDS:-6}"
reps="${REPS:-5}"
bins=("$@")
[ ${#bins[@]} -gt 0 ] || bins=("$here/build/bench/bench/bench_toolkit")
for b in "${bins[@]}"; do
  [ -x "$b" ] || { echo "toolkit_ratios: $b is not a benchmark program" >&2; exit 2; }
done

out="$(mktemp "${TMPDIR:-/tmp}/toolkit-ratios.XXXXXX")"
trap 'rm -f "$out"' EXIT
filter='FullScreenRedraw|BarValueChange|LabelTextChange'
for ((r = 0; r < rounds; r++)); do
  for i in "${!bins[@]}"; do
    # One line per case: binary index, round, name, median of x_fill over the repetitions.
    "${bins[$i]}" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
      --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
      awk -F, -v i="$i" -v r="$r" '
        $1 == "name" { for (k = 1; k <= NF; k++) if ($k == "\"x_fill\"") col = k; next }
        col && $1 ~ /_median"$/ {
          n = $1; gsub(/"|_median|\/manual_time/, "", n); print i, r, n, $col }' >>"$out"
  done
done

awk -v nb="${#bins[@]}" '
  function median(arr, n,    i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (arr[j] < arr[i]) { t = arr[i]; arr[i] = arr[j]; arr[j] = t }
    return n % 2 ? arr[(n + 1) / 2] : (arr[n / 2] + arr[n / 2 + 1]) / 2
  }
  { x[$1, $2, $3] = $4; seen[$2] = 1 }
  END {
    split("FullScreenRedraw LabelTextChange BarValueChangeWholeBar BarValueChange", names, " ")
    plain["FullScreenRedraw"] = "screen"
    printf "%-46s", "case / plain fill (median of rounds)"
    for (b = 0; b < nb; b++) printf "  binary %d", b + 1
    printf "\n"
    for (k = 1; k <= 4; k++) {
      nm = names[k]
      printf "%-46s", nm " / " (nm in plain ? "fill of the screen" : "fill of the bar area")
      for (b = 0; b < nb; b++) {
        n = 0
        for (r in seen) if ((b, r, "BM_" nm) in x) a[++n] = x[b, r, "BM_" nm]
        printf "  %8.2f", n ? median(a, n) : -1
      }
      printf "\n"
    }
  }' "$out"
echo "binaries:"
for i in "${!bins[@]}"; do echo "  $((i + 1)): ${bins[$i]}"; done
