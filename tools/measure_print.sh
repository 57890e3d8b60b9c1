#!/usr/bin/env bash
# Manual measurement: a whole dense print through the simulators (50 layers; LAYERS=N for
# another count), with glintpanel's peak RSS (/usr/bin/time -v), the time from the start of
# the print to its completion, and the per-layer controller overhead the board simulator saw
# (layer-done report to the next layer-start command). Usage: tools/measure_print.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: tools/measure_print.sh BUILD_DIR}"
layers="${LAYERS:-50}"
root="$(mktemp -d /tmp/glint-measure-XXXXXX)"
# Only the simulator, by its id: "kill 0" would stop the caller's whole process group.
trap '[ -z "${sim_pid:-}" ] || kill -TERM "$sim_pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root"' EXIT
mkdir -p "$root/customer" "$root/mnt/path"
printf 'cfg_version=1\nvat_stir=0\nfile_check=1\n' >"$root/customer/config.txt"
printf 'layers %d\nrect 200 100 14900 6100 255\ncircle 3000 3000 1500 0\ncircle 9000 2500 1200 0\ncircle 12000 4500 900 128\n' \
  "$layers" >"$root/dense.txt"
"$build/sim/vxmgen" "$root/dense.txt" "$root/mnt/path/dense.vxm"
"$build/sim/glint-sim" --root "$root" --report-ms "${REPORT_MS:-250}" 2>"$root/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -S "$root/dev/spidev0.0" ] && break; sleep 0.05; done
PRINTER_TEST_PRINT_DELAY_MS=2500 PRINTER_ETH_IF=lo /usr/bin/time -v -o "$root/time.txt" \
  "$build/src/glintpanel" --root "$root" --print /mnt/path/dense.vxm >/dev/null 2>&1 &
app_pid=$!
# The status line the print's end writes: "[STATUS] STOPPED(9) -> COMPLETE(11)".
done_line='-> COMPLETE(11)'
log="$root/tmp/logs/app.log"
for _ in $(seq $((600 + 30 * layers))); do
  grep -q -- "$done_line" "$log" 2>/dev/null && break
  sleep 0.1
done
if grep -q -- "$done_line" "$log"; then
  # Log lines start with "[YYYY-MM-DD HH:MM:SS.mmm]": from the move to PRINTING to COMPLETE.
  stamp() { grep -m1 -- "$1" "$log" | sed -E 's/^\[([^]]+)\].*/\1/'; }
  t0="$(date -d "$(stamp '-> PRINTING(')" +%s.%N)"
  t1="$(date -d "$(stamp "$done_line")" +%s.%N)"
  awk -v a="$t0" -v b="$t1" -v n="$layers" \
    'BEGIN { printf "measure: %d layers printed in %.1f s (%.2f s a layer)\n", n, b - a, (b - a) / n }'
else
  echo "measure: the print did not complete"
fi
pid="$(pgrep -P "$app_pid" glintpanel || echo "$app_pid")"
# Peak and current memory and the threads at the end of the print (SMAPS=FILE keeps the map).
grep -E "^(VmHWM|VmRSS|RssAnon|RssFile|Threads):" "/proc/$pid/status" | tr -s '\t ' ' ' |
  sed 's/^/measure: /' || true
[ -z "${SMAPS:-}" ] || cp "/proc/$pid/smaps" "$SMAPS" 2>/dev/null || true
kill -TERM "$pid" 2>/dev/null || true
wait "$app_pid" || true
kill -TERM "$sim_pid"; wait "$sim_pid" || true; sim_pid=""
grep "Maximum resident set size" "$root/time.txt"
grep "layer-done to next layer-start" "$root/sim.err" || true
