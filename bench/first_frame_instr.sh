#!/usr/bin/env bash
# The main thread's instructions from starting glintpanel to its first frame (the first pan of
# the framebuffer), counted by callgrind: a figure no load on the machine changes, beside the
# times of bench/first_frame.sh. A first start, not counted, writes the configuration; the
# counted start runs under callgrind, whose counts are dumped at the first pan. Prints the
# count and the functions that took most of it.
#
# Usage: bench/first_frame_instr.sh [BUILD_DIR]   (default build/dev; glintpanel and glint-sim)
# Environment: GLINTPANEL (another glintpanel binary), TOP (functions listed, default 15).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/sim_start.sh
. "$here/bench/sim_start.sh"
build="$(cd "${1:-$here/build/dev}" && pwd)"
app="${GLINTPANEL:-$build/src/glintpanel}"
sim="$build/sim/glint-sim"
for tool in valgrind callgrind_control callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "first_frame_instr: $tool is missing (valgrind)" >&2; exit 2; }
done
for f in "$app" "$sim"; do
  [ -x "$f" ] || { echo "first_frame_instr: $f is missing" >&2; exit 2; }
done

root="$(mktemp -d "${TMPDIR:-/tmp}/glint-first-instr.XXXXXX")"
sim_pid=""
app_pid=""
cleanup() {
  for p in $app_pid $sim_pid; do
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$root" "$root.sim.log" "$root.mark" "$root.cg"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_sim "$sim" "$root" "$root.sim.log" first_frame_instr
run_app() { PATH="$root/tools:$PATH" PRINTER_ETH_IF=lo "$@" --root "$root" >/dev/null 2>&1 & }

run_app "$app"
app_pid=$!
sleep 3  # the first start writes its configuration
kill -TERM "$app_pid"
wait "$app_pid" 2>/dev/null || true

mkdir -p "$root.cg"
touch "$root.mark"
run_app valgrind --tool=callgrind --separate-threads=yes \
  --callgrind-out-file="$root.cg/out.%p" "$app"
app_pid=$!
for _ in $(seq 6000); do
  [ "$root/dev/fb0.yoffset" -nt "$root.mark" ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "first_frame_instr: glintpanel exited early" >&2; exit 1; }
  sleep 0.05
done
[ "$root/dev/fb0.yoffset" -nt "$root.mark" ] || { echo "first_frame_instr: no frame was shown" >&2; exit 1; }
callgrind_control -d "$app_pid" >/dev/null 2>&1
main="$(ls "$root.cg"/out.*.1-01 2>/dev/null | head -n 1)"
[ -n "$main" ] || { echo "first_frame_instr: callgrind wrote no counts" >&2; exit 1; }
echo "main thread to the first frame: $(sed -n 's/^summary: //p' "$main") instructions"
callgrind_annotate "$main" 2>/dev/null | grep -E '^ *[0-9,]+ \(' | sed -n "2,$((${TOP:-15} + 1))p" |
  cut -c1-150
