#!/usr/bin/env bash
# Idle CPU of glintpanel on the home screen of the simulated printer, as a percentage of one
# core, for the whole process and per thread by the thread's name (each thread names itself
# after its job).
#
# Usage: bench/idle_cpu.sh [BUILD_DIR]      (default build/dev; build glintpanel and glint-sim)
# Environment: IDLE_SECS (measured window, default 30), SETTLE_SECS (wait after the home
# screen appears, default 5), GLINTPANEL (another glintpanel binary to measure, e.g. an older
# build for a comparison).
#
# Lays out a fresh device root in a temporary folder, starts the simulator and the program as
# sim/run.sh does, waits for the first screen switch in the program's log, samples
# /proc/PID/stat and /proc/PID/task/*/stat (utime + stime), each thread's schedstat run time and
# its context switches (its wake-ups, a figure the machine's load does not change) over the
# window, then stops both by process id and removes the root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/sim_start.sh
. "$here/bench/sim_start.sh"
# shellcheck source=bench/proc_cpu.sh
. "$here/bench/proc_cpu.sh"
build="$(cd "${1:-$here/build/dev}" && pwd)"
secs="${IDLE_SECS:-30}"
settle="${SETTLE_SECS:-5}"
app="${GLINTPANEL:-$build/src/glintpanel}"
sim="$build/sim/glint-sim"
for f in "$app" "$sim"; do
  [ -x "$f" ] || { echo "idle_cpu: $f is missing: build glintpanel and glint-sim first" >&2; exit 2; }
done

root="$(mktemp -d "${TMPDIR:-/tmp}/glint-idle.XXXXXX")"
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

start_sim "$sim" "$root" "$root.sim.log" idle_cpu

PATH="$root/tools:$PATH" PRINTER_ETH_IF=lo "$app" --root "$root" >/dev/null 2>&1 &
app_pid=$!

log="$root/tmp/logs/app.log"
for _ in $(seq 600); do
  grep -q "\[ screen \] 切换" "$log" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || { echo "idle_cpu: glintpanel exited early" >&2; exit 1; }
  sleep 0.1
done
grep -q "\[ screen \] 切换" "$log" 2>/dev/null ||
  { echo "idle_cpu: no screen switch in $log after 60 s" >&2; exit 1; }
sleep "$settle"

hz="$(getconf CLK_TCK)"
before_proc="$(proc_ticks "$app_pid")"
before="$(thread_sample "$app_pid")"
t0="$(date +%s%N)"
sleep "$secs"
after_proc="$(proc_ticks "$app_pid")"
after="$(thread_sample "$app_pid")"
t1="$(date +%s%N)"
kill -0 "$app_pid" 2>/dev/null || { echo "idle_cpu: glintpanel exited while measured" >&2; exit 1; }

elapsed_ns=$((t1 - t0))
echo "glintpanel idle on the home screen, ${secs} s, $(nproc) cores, ${hz} ticks/s"
echo "per thread, by name (threads of one name summed), busiest first:"
awk -v hz="$hz" -v ns="$elapsed_ns" '
  NR == FNR { tick[$1] = $3; run[$1] = $4; sw[$1] = $5; next }
  {
    dt = $3 - (($1 in tick) ? tick[$1] : 0)
    dr = $4 - (($1 in run) ? run[$1] : 0)
    dw = $5 - (($1 in sw) ? sw[$1] : 0)
    ticks[$2] += dt; runs[$2] += dr; wakes[$2] += dw; count[$2]++
    total_run += dr; total_wakes += dw
  }
  END {
    for (n in runs)
      printf "  %-16s %2d thread%s %6.3f %% (run time)  %6.2f %% (ticks)  %7.1f wake-ups/s\n", n,
             count[n], (count[n] > 1 ? "s" : " "), 100 * runs[n] / ns,
             100 * ticks[n] / hz / (ns / 1e9), wakes[n] / (ns / 1e9) | "sort -k4 -rn"
    close("sort -k4 -rn")
    printf "  threads run time total   %6.3f %%, %.1f wake-ups/s\n", 100 * total_run / ns,
           total_wakes / (ns / 1e9)
  }
' <(echo "$before") <(echo "$after")
awk -v hz="$hz" -v ns="$elapsed_ns" -v d="$((after_proc - before_proc))" \
  'BEGIN { printf "idle CPU: %.2f %% of one core\n", 100 * d / hz / (ns / 1e9) }'
