#!/usr/bin/env bash
# Manual measurement: a whole 50-layer dense print through the simulators, with glintpanel's
# peak RSS (/usr/bin/time -v) and the per-layer controller overhead the board simulator saw
# (layer-done report to the next layer-start command). Usage: tools/measure_print.sh BUILD_DIR
set -euo pipefail
build="${1:?usage: tools/measure_print.sh BUILD_DIR}"
root="$(mktemp -d /tmp/glint-measure-XXXXXX)"
trap 'kill -TERM "${sim_pid:-0}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$root"' EXIT
mkdir -p "$root/customer" "$root/mnt/path"
printf 'cfg_version=1\nvat_stir=0\nfile_check=1\n' >"$root/customer/config.txt"
printf 'layers 50\nrect 200 100 14900 6100 255\ncircle 3000 3000 1500 0\ncircle 9000 2500 1200 0\ncircle 12000 4500 900 128\n' >"$root/dense.txt"
"$build/sim/vxmgen" "$root/dense.txt" "$root/mnt/path/dense.vxm"
"$build/sim/glint-sim" --root "$root" --report-ms "${REPORT_MS:-250}" 2>"$root/sim.err" &
sim_pid=$!
for _ in $(seq 100); do [ -S "$root/dev/spidev0.0" ] && break; sleep 0.05; done
PRINTER_TEST_PRINT_DELAY_MS=2500 PRINTER_ETH_IF=lo /usr/bin/time -v -o "$root/time.txt" \
  "$build/src/glintpanel" --root "$root" --print /mnt/path/dense.vxm >/dev/null 2>&1 &
app_pid=$!
for _ in $(seq 1800); do grep -q -- '-> ?(11)' "$root/tmp/logs/app.log" 2>/dev/null && break; sleep 0.1; done
grep -q -- '-> ?(11)' "$root/tmp/logs/app.log" || echo "measure: the print did not complete"
kill -TERM "$(pgrep -P "$app_pid" glintpanel || echo "$app_pid")" 2>/dev/null || true
wait "$app_pid" || true
kill -TERM "$sim_pid"; wait "$sim_pid" || true; sim_pid=""
grep "Maximum resident set size" "$root/time.txt"
grep "layer-done to next layer-start" "$root/sim.err" || true
