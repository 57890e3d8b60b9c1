#!/usr/bin/env bash
# A whole print of FILE.vxm on the simulated printer by two glintpanel binaries in turn: every
# layer image the simulated FPGA receives is kept (glint-sim --layers-dir), and the two binaries'
# images are compared file by file (PNG bytes: the same picture pixel for pixel). Each run also
# gives the print's time (its start to the end of its last layer, from the program's log) and
# the processor time per layer of the printing thread and of the whole program. Alternated over
# ROUNDS rounds, the load before each run shown, so that both binaries meet the same machine.
#
# Usage: bench/print_layers_ab.sh FILE.vxm BEFORE AFTER [BUILD_DIR]   (BUILD_DIR gives glint-sim;
# default build/dev)
# Environment: ROUNDS (default 2), KEEP (a folder: the layer images are kept there, one folder
# per run, instead of being removed).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -ge 3 ] || { echo "usage: $0 FILE.vxm BEFORE AFTER [BUILD_DIR]" >&2; exit 2; }
file="$(realpath "$1")"
apps=("$(realpath "$2")" "$(realpath "$3")")
build="$(cd "${4:-$here/build/dev}" && pwd)"
sim="$build/sim/glint-sim"
for f in "${apps[@]}" "$sim"; do
  [ -x "$f" ] || { echo "print_layers_ab: $f is missing" >&2; exit 2; }
done
rounds="${ROUNDS:-2}"
keep="${KEEP:-$(mktemp -d "${TMPDIR:-/tmp}/glint-layers-ab.XXXXXX")}"
[ -n "${KEEP:-}" ] || trap 'rm -rf "$keep"' EXIT
mkdir -p "$keep"
tick_ms=$((1000 / $(getconf CLK_TCK)))

. "$here/bench/sim_procs.sh"
trap 'stop_all; [ -n "${KEEP:-}" ] || rm -rf "$keep"' EXIT
trap 'exit 130' INT TERM

# Milliseconds of the day of the first log line that holds the text.
at() {
  grep -m1 -F "$1" "$root/tmp/logs/app.log" |
    sed -E 's/^\[[0-9-]+ ([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\].*/\1 \2 \3 \4/' |
    awk '{ printf "%d\n", (($1 * 60 + $2) * 60 + $3) * 1000 + $4 }'
}

# utime + stime ticks of a task's stat file (0 when it is gone).
ticks() {
  local stat
  stat="$(cat "$1" 2>/dev/null)" || { echo 0; return; }
  read -r -a f <<<"${stat##*) }"
  echo $((f[11] + f[12]))
}

run_once() {
  local i="$1" name="$2"
  local app="${apps[$i]}" dir="$keep/$name"
  root="$(mktemp -d "${TMPDIR:-/tmp}/glint-layers-ab-root.XXXXXX")"
  mkdir -p "$root/customer" "$root/mnt/path"
  printf 'cfg_version=1\nvat_stir=0\nfirst_use=0\nfile_check=0\n' >"$root/customer/config.txt"
  ln "$file" "$root/mnt/path/layers.vxm" 2>/dev/null || cp "$file" "$root/mnt/path/layers.vxm"
  setsid "$sim" --root "$root" --layers-dir "$dir" >"$root.sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do [ -S "$root/dev/spidev0.0" ] && break; sleep 0.05; done
  PATH="$root/tools:$PATH" PRINTER_ETH_IF=lo PRINTER_TEST_PRINT_DELAY_MS=1000 \
    PRINTER_SDCP_UDP_PORT=0 PRINTER_SDCP_TCP_PORT=0 \
    "$app" --root "$root" --print /mnt/path/layers.vxm >/dev/null 2>&1 &
  app_pid=$!
  local log="$root/tmp/logs/app.log" printing="" thread_ticks=0 proc_ticks=0 proc0=""
  for _ in $(seq 6000); do
    kill -0 "$app_pid" 2>/dev/null || { echo "print_layers_ab: glintpanel exited" >&2; return 1; }
    if [ -z "$proc0" ] && grep -q "开始读下一层" "$log" 2>/dev/null; then
      proc0="$(ticks "/proc/$app_pid/stat")"
    fi
    if [ -z "$printing" ]; then
      for t in /proc/"$app_pid"/task/*; do
        [ "$(cat "$t/comm" 2>/dev/null)" = printing ] && printing="$t/stat"
      done
    fi
    [ -n "$printing" ] && thread_ticks="$(ticks "$printing")"
    proc_ticks="$(ticks "/proc/$app_pid/stat")"
    grep -q -- "-> STOP" "$log" 2>/dev/null && break
    sleep 0.2
  done
  cp "$log" "$keep/$name.log"
  grep -q -- "after_last_layer" "$log" || {
    echo "print_layers_ab: the print did not reach its end (log: $keep/$name.log)" >&2
    return 1
  }
  local layers total
  layers="$(grep -c "开始读下一层" "$log")"
  total=$(($(at "after_last_layer") - $(at "开始列印流程")))
  stop_all  # the simulator writes the last layer images as it stops
  echo "$name: load $(cut -d' ' -f1-3 /proc/loadavg): print $total ms, $layers layers," \
    "printing thread $((thread_ticks * tick_ms / layers)) ms a layer," \
    "program $(((proc_ticks - ${proc0:-0}) * tick_ms / layers)) ms a layer (from the first layer on)," \
    "$(find "$dir" -name 'layer_*.png' | wc -l) layer images"
}

echo "print of $(basename "$file"): $(($(stat -c %s "$file") / 1000000)) MB"
for round in $(seq "$rounds"); do
  run_once 0 "before-$round"
  run_once 1 "after-$round"
done
# Every run's images against the first run's: the same files, byte for byte.
ref="$keep/before-1"
status=0
for dir in "$keep"/*/; do
  dir="${dir%/}"
  [ "$dir" = "$ref" ] && continue
  same=0
  differ=0
  for png in "$ref"/layer_*.png; do
    if cmp -s "$png" "$dir/$(basename "$png")"; then same=$((same + 1)); else differ=$((differ + 1)); fi
  done
  extra=$(($(find "$dir" -name 'layer_*.png' | wc -l) - same - differ))
  echo "$(basename "$dir") against before-1: $same layer images the same, $differ different," \
    "$((extra > 0 ? extra : 0)) more"
  [ "$differ" = 0 ] && [ "$extra" -le 0 ] || status=1
done
exit "$status"
