#!/usr/bin/env bash
# Time from starting glintpanel to its first frame on the simulated printer: the first pan of
# the framebuffer (the first write of dev/fb0.yoffset), which the display port makes when it
# shows the first flushed picture. One device root and simulator for all runs; a first start,
# not counted, makes the configuration and the logs a printer already has (a first start ever
# writes its configuration), then each run starts the program anew. Prints every run, the
# median, and the start-up's milestones from the log of the last run.
#
# Usage: bench/first_frame.sh [BUILD_DIR]     (default build/dev; build glintpanel and glint-sim)
# Environment: RUNS (default 5), GLINTPANEL (another glintpanel binary, for a comparison).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/sim_start.sh
. "$here/bench/sim_start.sh"
build="$(cd "${1:-$here/build/dev}" && pwd)"
runs="${RUNS:-5}"
app="${GLINTPANEL:-$build/src/glintpanel}"
sim="$build/sim/glint-sim"
for f in "$app" "$sim"; do
  [ -x "$f" ] || { echo "first_frame: $f is missing: build glintpanel and glint-sim first" >&2; exit 2; }
done

root="$(mktemp -d "${TMPDIR:-/tmp}/glint-first-frame.XXXXXX")"
sim_pid=""
app_pid=""
stop_app() {
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
  fi
}
cleanup() {
  stop_app
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$root" "$root.sim.log" "$root.mark"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ns() { date +%s%N; }

start_sim "$sim" "$root" "$root.sim.log" first_frame

pan="$root/dev/fb0.yoffset"
mark="$root.mark"
# One start, in this shell (stop_app needs its process id): sets `result` to the milliseconds
# to the first pan of the framebuffer and the main thread's processor and run-queue times.
result=""
start_once() {
  result=""
  sleep 0.02
  touch "$mark"  # older than any pan to come
  local t0 t1 shown=0
  t0="$(now_ns)"
  PATH="$root/tools:$PATH" PRINTER_ETH_IF=lo "$app" --root "$root" >/dev/null 2>&1 &
  app_pid=$!
  while (($(now_ns) - t0 < 60000000000)); do
    if [ "$pan" -nt "$mark" ]; then
      shown=1
      break
    fi
    kill -0 "$app_pid" 2>/dev/null || { echo "first_frame: glintpanel exited early" >&2; return 1; }
  done
  t1="$(now_ns)"
  local run=0 queued=0 faults=0
  read -r run queued _ <"/proc/$app_pid/task/$app_pid/schedstat" 2>/dev/null || true
  # The main thread's minor page faults (minflt), a figure no load changes.
  faults="$(sed 's/.*) //' "/proc/$app_pid/task/$app_pid/stat" 2>/dev/null | cut -d' ' -f8)" || true
  [ "$shown" = 1 ] || { echo "first_frame: no frame was shown" >&2; return 1; }
  # Wall time, the main thread's time on a processor and waiting in the run queue, its faults.
  result="$(((t1 - t0) / 1000000)) $((run / 1000000)) $((queued / 1000000)) ${faults:-0}"
}

start_once || exit 1
sleep 2  # the first start writes its configuration
stop_app

times=()
cpu=()
for run in $(seq "$runs"); do
  start_once || exit 1
  read -r ms on_cpu queued faults <<<"$result"
  times+=("$ms")
  cpu+=("$on_cpu")
  echo "run $run: first frame after $ms ms (main thread: $on_cpu ms on a processor," \
    "$queued ms waiting for one, $faults page faults)"
  if [ "$run" = "$runs" ]; then
    sleep 1
    echo "start-up milestones of the last run (log):"
    awk '/\[ MAIN \] device root/ { n++ } n == '"$((runs + 1))"'' "$root/tmp/logs/app.log" |
      grep -E "device root|font\]|TS \]" | head -n 6 | sed 's/^/  /' || true
  fi
  stop_app
done
printf '%s\n' "${times[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { printf "first frame: median %d ms of %d runs (min %d, max %d)\n", v[int((NR + 1) / 2)], NR, v[1], v[NR] }'
printf '%s\n' "${cpu[@]}" | sort -n |
  awk '{ v[NR] = $1 } END { printf "main thread on a processor until then: median %d ms\n", v[int((NR + 1) / 2)] }'
