#!/usr/bin/env bash
# Time from starting glintpanel to its first frame on the simulated printer: the first pan of
# the framebuffer (the first write of dev/fb0.yoffset), which the display port makes when it
# shows the first flushed picture. Several runs, each on a fresh device root; prints every run and the
# median, and the start-up's own milestones from the log of the last run.
#
# Usage: bench/first_frame.sh [BUILD_DIR]     (default build/dev; build glintpanel and glint-sim)
# Environment: RUNS (default 5), GLINTPANEL (another glintpanel binary, for a comparison).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build/dev}" && pwd)"
runs="${RUNS:-5}"
app="${GLINTPANEL:-$build/src/glintpanel}"
sim="$build/sim/glint-sim"
for f in "$app" "$sim"; do
  [ -x "$f" ] || { echo "first_frame: $f is missing: build glintpanel and glint-sim first" >&2; exit 2; }
done

root=""
sim_pid=""
app_pid=""
stop_all() {
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
  if [ -n "$root" ]; then rm -rf "$root" "$root.sim.log" "$root.mark"; fi
  root=""
}
trap stop_all EXIT
trap 'exit 130' INT TERM

now_ns() { date +%s%N; }

times=()
for run in $(seq "$runs"); do
  root="$(mktemp -d "${TMPDIR:-/tmp}/glint-first-frame.XXXXXX")"
  setsid "$sim" --root "$root" >"$root.sim.log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -S "$root/dev/spidev0.0" ] && break
    sleep 0.05
  done
  [ -S "$root/dev/spidev0.0" ] || { echo "first_frame: the simulator did not come up" >&2; exit 1; }
  pan="$root/dev/fb0.yoffset"
  mark="$root.mark"
  sleep 0.02
  touch "$mark"  # newer than the simulator's layout of the pan file
  t0="$(now_ns)"
  PATH="$root/tools:$PATH" PRINTER_ETH_IF=lo "$app" --root "$root" >/dev/null 2>&1 &
  app_pid=$!
  shown=0
  for _ in $(seq 200000); do
    if [ "$pan" -nt "$mark" ]; then
      shown=1
      break
    fi
    kill -0 "$app_pid" 2>/dev/null || { echo "first_frame: glintpanel exited early" >&2; exit 1; }
  done
  t1="$(now_ns)"
  [ "$shown" = 1 ] || { echo "first_frame: no frame was shown" >&2; exit 1; }
  ms=$(((t1 - t0) / 1000000))
  times+=("$ms")
  echo "run $run: first frame after $ms ms"
  if [ "$run" = "$runs" ]; then
    sleep 1
    echo "start-up milestones of the last run (log):"
    grep -E "font|TS \]|device root" "$root/tmp/logs/app.log" | head -n 8 | sed 's/^/  /' || true
  fi
  stop_all
done
printf '%s\n' "${times[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { printf "first frame: median %d ms of %d runs (min %d, max %d)\n", v[int((NR + 1) / 2)], NR, v[1], v[NR] }'
