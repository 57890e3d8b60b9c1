#!/usr/bin/env bash
# From the print's start to the first layer command on the simulated printer, taken apart from
# the program's log: the start as the file screen's Print button makes it (the test print's
# hand-off), the file check, the preparation with the FPGA's reset, its 500 ms wait and the
# TE_OK sampling (the printer's own waits, overlapped by the board's exchange), the pickup of
# PRINTING by the printing thread, and the first layer's stream (with the second layer's for a
# comparison). Each run has a fresh device root and simulator; the vat stir is off (a stage of
# motion, seconds long).
#
# Usage: bench/print_start.sh FILE.vxm [BUILD_DIR]   (default build/dev; glintpanel, glint-sim)
# Environment: RUNS (default 5), FILE_CHECK (0: the file check off, default 1), COLD (1: the
# file's pages are dropped from the page cache before each start), GLINTPANEL (another glintpanel binary), GLINTPANEL_B (a second
# binary: the runs then alternate between the two, for a before-and-after on one machine load).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/sim_start.sh
. "$here/bench/sim_start.sh"
file="$(realpath "${1:?usage: bench/print_start.sh FILE.vxm [BUILD_DIR]}")"
build="$(cd "${2:-$here/build/dev}" && pwd)"
runs="${RUNS:-5}"
apps=("${GLINTPANEL:-$build/src/glintpanel}")
[ -n "${GLINTPANEL_B:-}" ] && apps+=("$GLINTPANEL_B")
sim="$build/sim/glint-sim"
for f in "${apps[@]}" "$sim"; do
  [ -x "$f" ] || { echo "print_start: $f is missing" >&2; exit 2; }
done

. "$here/bench/sim_procs.sh"
trap stop_all EXIT
trap 'exit 130' INT TERM

# Milliseconds of the day of the first log line that matches.
at() {
  grep -m1 -F "$1" "$root/tmp/logs/app.log" |
    sed -E 's/^\[[0-9-]+ ([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\].*/\1 \2 \3 \4/' |
    awk '{ printf "%d\n", (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'
}

# One print start with `app`; prints one line of figures.
run_once() {
  local app="$1"
  # A warm `cat` of the file, the yardstick of the file check's speed.
  cat "$file" >/dev/null
  local c0 cat_ms
  c0=$(date +%s%N)
  cat "$file" >/dev/null
  cat_ms=$((($(date +%s%N) - c0) / 1000000))
  [ "${COLD:-0}" = 1 ] && dd if="$file" iflag=nocache count=0 status=none
  root="$(mktemp -d "${TMPDIR:-/tmp}/glint-print-start.XXXXXX")"
  mkdir -p "$root/customer" "$root/mnt/path"
  printf 'cfg_version=1\nvat_stir=0\nfirst_use=0\nfile_check=%s\n' "${FILE_CHECK:-1}" \
    >"$root/customer/config.txt"
  ln "$file" "$root/mnt/path/bench.vxm" 2>/dev/null || cp "$file" "$root/mnt/path/bench.vxm"
  start_sim "$sim" "$root" "$root.sim.log" print_start
  PATH="$root/tools:$PATH" PRINTER_ETH_IF=lo PRINTER_TEST_PRINT_DELAY_MS=1000 \
    "$app" --root "$root" --print /mnt/path/bench.vxm >/dev/null 2>&1 &
  app_pid=$!
  local log="$root/tmp/logs/app.log"
  for _ in $(seq 1200); do
    grep -q "當前層為2" "$log" 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || { echo "print_start: glintpanel exited early" >&2; return 1; }
    sleep 0.1
  done
  grep -q "當前層為2" "$log" || { echo "print_start: no second layer in $log" >&2; return 1; }
  local t0 begin check0 check1 thread reset teok printing pickup stream1 told1 stream2 told2
  t0=$(at "[ TEST PRINT ] auto-start print")
  begin=$(at "[ Print_start_event ] 开始列印流程")
  # Without the file check its span is empty: it starts and ends at the print's start.
  check0=$begin
  check1=$begin
  thread=$(at "[ printing thread ] started")
  if [ "${FILE_CHECK:-1}" != 0 ]; then
    check0=$(at "[ file check ] 开始")
    check1=$(at "[ file check ] 通过")
  fi
  reset=$(at "[ FPGA PINS ] before-reset")
  teok=$(at "[ FPGA TEOK ] readiness: stable")
  printing=$(at "PREPARE_PRINT(1) -> PRINTING(3)")
  pickup=$(at "[ print_loop ] status = PRINTING(3)")
  told1=$(at "當前層為1")
  told2=$(at "當前層為2")
  stream1=$(grep -F "开始读下一层" "$log" | head -1 | sed -E 's/^\[[0-9-]+ ([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\].*/\1 \2 \3 \4/' |
    awk '{ printf "%d\n", (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }')
  stream2=$(grep -F "开始读下一层" "$log" | sed -n 2p | sed -E 's/^\[[0-9-]+ ([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\].*/\1 \2 \3 \4/' |
    awk '{ printf "%d\n", (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }')
  local total=$((told1 - t0)) waits=$((teok - reset)) check=$((check1 - check0))
  local mb=$(($(stat -c %s "$file") / 1000000))
  local own=$((total - waits - (told1 - stream1)))
  echo "$own" >>"$owns.$3"
  echo "$(basename "$app") total=$total part_waits=$waits rest=$((total - waits)) own=$own" \
    "screen=$((begin - t0)) check=$check ($((check > 0 ? mb * 1000 / check : 0)) MB/s," \
    "warm cat $cat_ms ms) to_thread=$((thread - check1))" \
    "to_reset=$((reset - thread)) to_printing=$((printing - teok)) pickup=$((pickup - printing))" \
    "layer1=$((told1 - stream1)) layer2=$((told2 - stream2))"
  stop_all
}

echo "print start of $(basename "$file") ($(($(stat -c %s "$file") / 1000000)) MB), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "(ms; total: start to the first layer command; part_waits: FPGA reset to TE_OK stable;"
echo " rest = total - part_waits; screen: the printing screen's load; check: the file check"
echo " (a warm cat of the file beside it);"
echo " to_thread: the check's end to the printing thread; to_reset: the preparation before the"
echo " FPGA reset; to_printing: TE_OK stable to PRINTING; pickup: PRINTING to the printing"
echo " thread's pass; layer1/layer2: each layer's stream to its command;"
echo " own: the program's own time, total - part_waits - layer1)"
owns="$(mktemp "${TMPDIR:-/tmp}/glint-print-start-own.XXXXXX")"
trap 'stop_all; rm -f "$owns"*' EXIT
for run in $(seq "$runs"); do
  for i in "${!apps[@]}"; do
    run_once "${apps[$i]}" "$run" "$i" || exit 1
  done
done
for i in "${!apps[@]}"; do
  echo "$(basename "${apps[$i]}") own: median $(sort -n "$owns.$i" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') ms," \
    "min $(sort -n "$owns.$i" | head -1) ms over $runs runs"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
