#!/usr/bin/env bash
# Starts the simulated printer: lays out the device root, starts the simulators, then runs
# glintpanel on that root until Ctrl-C. Usage: sim/run.sh BUILD_DIR [glintpanel arguments]
set -euo pipefail
build="$1"; shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${PRINTER_ROOT:-$here/var/sim/root}"
mkdir -p "$root"
root="$(cd "$root" && pwd)"

# Its own session: Ctrl-C reaches glintpanel alone, the simulator stops after it.
setsid "$build/sim/glint-sim" --root "$root" &
sim_pid=$!
cleanup() {
  [ -n "${viewer_pid:-}" ] && kill -TERM "$viewer_pid" 2>/dev/null || true
  [ -n "${app_pid:-}" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}
trap cleanup EXIT
# Ctrl-C reaches glintpanel too (same process group); it shuts down in order by itself.
trap 'kill -TERM "${app_pid:-0}" 2>/dev/null || true' INT TERM

for _ in $(seq 100); do
  [ -S "$root/dev/spidev0.0" ] && break
  sleep 0.05
done
[ -S "$root/dev/spidev0.0" ] || { echo "run: the simulator did not come up"; exit 1; }

export PATH="$root/tools:$PATH"
export PRINTER_ETH_IF="${PRINTER_ETH_IF:-lo}"
echo "run: simulated printer at $root (logs: $root/tmp/logs/app.log)"
"$build/src/glintpanel" --root "$root" "$@" &
app_pid=$!
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/sim/glint-viewer" ]; then
  "$build/sim/glint-viewer" --root "$root" &
  viewer_pid=$!
  echo "run: the screen is in the glint-viewer window (mouse = finger)"
else
  echo "run: headless; ./dev shot FILE.png takes a screenshot of the screen"
fi
set +e
wait "$app_pid"
status=$?
# A trapped signal ends the first wait early: wait for the program's own exit.
while kill -0 "$app_pid" 2>/dev/null; do
  wait "$app_pid"
  status=$?
done
app_pid=""
echo "run: glintpanel exited with status $status"
exit $status
