#!/usr/bin/env bash
# Idle CPU of glint-sim while the simulated printer idles on its home screen, as a percentage
# of one core, for the whole process and per thread (run time and wake-ups).
#
# Usage: bench/sim_idle_cpu.sh [BUILD_DIR]      (default build/dev; build glint-sim, and
#                                                glintpanel unless SIM_ONLY=1)
# Environment: IDLE_SECS (measured window, default 10), SETTLE_SECS (wait after the home
# screen appears, default 3), SIM_ONLY=1 (the simulator alone, no program), GLINT_SIM (another
# glint-sim binary to measure, e.g. an older build for a comparison).
#
# Lays out a fresh device root in a temporary folder, starts the simulator (and the program as
# sim/run.sh does, waiting for its first screen switch), samples /proc/PID/stat and each
# thread's schedstat run time and context switches over the window, then stops both by
# process id and removes the root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/sim_start.sh
. "$here/bench/sim_start.sh"
# shellcheck source=bench/proc_cpu.sh
. "$here/bench/proc_cpu.sh"
build="$(cd "${1:-$here/build/dev}" && pwd)"
secs="${IDLE_SECS:-10}"
settle="${SETTLE_SECS:-3}"
sim="${GLINT_SIM:-$build/sim/glint-sim}"
app="$build/src/glintpanel"
sim_only="${SIM_ONLY:-0}"
[ -x "$sim" ] || { echo "sim_idle_cpu: $sim is missing: build glint-sim first" >&2; exit 2; }
[ "$sim_only" = 1 ] || [ -x "$app" ] ||
  { echo "sim_idle_cpu: $app is missing: build glintpanel (or set SIM_ONLY=1)" >&2; exit 2; }

root="$(mktemp -d "${TMPDIR:-/tmp}/glint-sim-idle.XXXXXX")"
sim_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$root" "$root.sim.log"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_sim "$sim" "$root" "$root.sim.log" sim_idle_cpu

if [ "$sim_only" != 1 ]; then
  PATH="$root/tools:$PATH" PRINTER_ETH_IF=lo "$app" --root "$root" >/dev/null 2>&1 &
  app_pid=$!
  log="$root/tmp/logs/app.log"
  for _ in $(seq 600); do
    grep -q "\[ screen \] 切换" "$log" 2>/dev/null && break
    kill -0 "$app_pid" 2>/dev/null || { echo "sim_idle_cpu: glintpanel exited early" >&2; exit 1; }
    sleep 0.1
  done
  grep -q "\[ screen \] 切换" "$log" 2>/dev/null ||
    { echo "sim_idle_cpu: no screen switch in $log after 60 s" >&2; exit 1; }
fi
sleep "$settle"

hz="$(getconf CLK_TCK)"
before_proc="$(proc_ticks "$sim_pid")"
before="$(thread_sample "$sim_pid")"
t0="$(date +%s%N)"
sleep "$secs"
after_proc="$(proc_ticks "$sim_pid")"
after="$(thread_sample "$sim_pid")"
t1="$(date +%s%N)"
kill -0 "$sim_pid" 2>/dev/null || { echo "sim_idle_cpu: glint-sim exited while measured" >&2; exit 1; }

elapsed_ns=$((t1 - t0))
what="alone"
[ "$sim_only" = 1 ] || what="beside glintpanel on its home screen"
echo "glint-sim idle $what, ${secs} s, $(nproc) cores"
echo "per thread, busiest first:"
awk -v ns="$elapsed_ns" '
  NR == FNR { run[$1] = $4; sw[$1] = $5; next }
  {
    dr = $4 - (($1 in run) ? run[$1] : 0)
    dw = $5 - (($1 in sw) ? sw[$1] : 0)
    printf "  thread %-8s %7.3f %% (run time)  %8.1f wake-ups/s\n", $1, 100 * dr / ns,
           dw / (ns / 1e9) | "sort -k3 -rn"
    total_run += dr; total_wakes += dw
  }
  END {
    close("sort -k3 -rn")
    printf "  threads total   %7.3f %%, %.1f wake-ups/s\n", 100 * total_run / ns,
           total_wakes / (ns / 1e9)
  }
' <(echo "$before") <(echo "$after")
awk -v hz="$hz" -v ns="$elapsed_ns" -v d="$((after_proc - before_proc))" \
  'BEGIN { printf "idle CPU: %.2f %% of one core\n", 100 * d / hz / (ns / 1e9) }'
