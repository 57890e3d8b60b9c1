#!/usr/bin/env bash
# Starts the simulated printer: lays out the device root, starts the simulators, then runs
# glintpanel on that root until Ctrl-C.
# Usage: sim/run.sh BUILD_DIR [--print FILE] [--layers-dir DIR] [other glintpanel arguments]
#   --print FILE      a print file on this machine: copied into the root's print folder
#                     (/mnt/path for the program), printed after the start delay
#   --layers-dir DIR  glint-sim writes each exposed layer as DIR/layer_0001.png ...
#   --report-ms N     the simulated boards' pace: N ms before each follow-up report (homing,
#                     moves, the steps of a layer); 30 by default
set -euo pipefail
build="$1"; shift
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
root="${PRINTER_ROOT:-$here/var/sim/root}"
mkdir -p "$root"
root="$(cd "$root" && pwd)"

app_args=()
sim_args=()
while (($#)); do
  case "$1" in
    --print|-p)
      file="${2:?run: --print needs a file}"; shift 2
      if [ -f "$file" ]; then
        # The program sees only the root: the file goes into its print folder.
        mkdir -p "$root/mnt/path"
        name="$(basename "$file")"
        [ "$(cd "$(dirname "$file")" && pwd)" = "$root/mnt/path" ] || cp -f "$file" "$root/mnt/path/$name"
        app_args+=(--print "/mnt/path/$name")
        echo "run: prints /mnt/path/$name after ${PRINTER_TEST_PRINT_DELAY_MS:-90000} ms" \
          "(PRINTER_TEST_PRINT_DELAY_MS)"
      elif [ -f "$root/$file" ] || [ -f "$root/mnt/path/$file" ]; then
        app_args+=(--print "$file")  # already a path the program can see
      else
        echo "run: no print file $file"; exit 1
      fi
      ;;
    --layers-dir)
      dir="${2:?run: --layers-dir needs a folder}"; shift 2
      mkdir -p "$dir"
      sim_args+=(--layers-dir "$(cd "$dir" && pwd)")
      ;;
    --report-ms)
      sim_args+=(--report-ms "${2:?run: --report-ms needs a number}"); shift 2
      ;;
    *) app_args+=("$1"); shift ;;
  esac
done

# The factory's test prints of the first-print wizard, one per resin: a small calibration model.
mkdir -p "$root/mnt/firstprint"
for resin in "Ovel Q5X" "TVK" "Velitrane"; do
  test_print="$root/mnt/firstprint/Tremmix_$resin.vxm"
  [ -f "$test_print" ] && continue
  printf '%s\n' "layers 12" "lines 1200" "bottom_layers 2" "bottom_exposure 4" "exposure 1.5" \
    "rect 2000 100 13100 1100 255 1 3" "circle 2600 600 400 255 4 12" \
    "circle 5400 600 400 255 4 12" "circle 8200 600 400 255 4 12" \
    "circle 11000 600 400 255 4 12" | "$build/sim/vxmgen" - "$test_print" >/dev/null ||
    echo "run: could not write $test_print"
done

# The zonal exposure test's models, one per model, layer height and zone count: a row of small
# blocks across the panel, so every zone exposes part of it.
for model in tremmix Plosset Gorrin; do
  for height in 0.05 0.03; do
    for zones in 2 4 6 8; do
      zonal_model="$root/mnt/firstprint/${model}_${height}_zone${zones}.vxm"
      [ -f "$zonal_model" ] && continue
      blocks=()
      for x in 600 2400 4200 6000 7800 9600 11400 13200; do
        blocks+=("rect $x 100 $((x + 1200)) 1100 255")
      done
      printf '%s\n' "layers 16" "lines 1200" "layer_height $height" "bottom_layers 2" \
        "bottom_exposure 3" "exposure 1" "${blocks[@]}" | "$build/sim/vxmgen" - "$zonal_model" \
        >/dev/null || echo "run: could not write $zonal_model"
    done
  done
done

# What this script starts ends with it, however it ends: Ctrl-C, a TERM, an error.
cleanup() {
  [ -n "${viewer_pid:-}" ] && kill -TERM "$viewer_pid" 2>/dev/null || true
  [ -n "${app_pid:-}" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "${sim_pid:-}" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  [ -n "${cloud_pid:-}" ] && kill -TERM "$cloud_pid" 2>/dev/null && wait "$cloud_pid" 2>/dev/null
  true
}
trap cleanup EXIT
# Ctrl-C or a TERM: glintpanel, once it runs, shuts down in order by itself (Ctrl-C reaches it
# too, in the same process group); before it runs, the start ends here.
on_stop() {
  if [ -n "${app_pid:-}" ]; then
    kill -TERM "$app_pid" 2>/dev/null || true
  else
    exit 143
  fi
}
trap on_stop INT TERM

# Its own session: Ctrl-C reaches glintpanel alone, the simulator stops after it.
setsid "$build/sim/glint-sim" --root "$root" "${sim_args[@]}" &
sim_pid=$!

# Bounds for a busy machine, not waits.
for _ in $(seq 600); do
  [ -S "$root/dev/spidev0.0" ] && break
  sleep 0.05
done
[ -S "$root/dev/spidev0.0" ] || { echo "run: the simulator did not come up"; exit 1; }

export PATH="$root/tools:$PATH"
export PRINTER_ETH_IF="${PRINTER_ETH_IF:-lo}"
# The simulated Wi-Fi chip's address: the cloud serial is made from it.
export PRINTER_WLAN_MAC="${PRINTER_WLAN_MAC:-a1b2c3d4e5f6}"

# The maker's cloud and its broker on loopback (glint-phone talks to the printer through them),
# in a folder beside the root named after it: two roots in one folder keep their certificates.
cloud_dir="$root-cloud"
if [ -x "$build/sim/glint-cloud" ] && command -v mosquitto >/dev/null; then
  rm -f "$cloud_dir/cloud.env"
  "$build/sim/glint-cloud" --dir "$cloud_dir" > "$cloud_dir.log" 2>&1 &
  cloud_pid=$!
  for _ in $(seq 600); do
    [ -f "$cloud_dir/cloud.env" ] && break
    sleep 0.05
  done
  if [ -f "$cloud_dir/cloud.env" ]; then
    set -a; . "$cloud_dir/cloud.env"; set +a
    echo "run: local cloud up; the phone app: build/dev/sim/glint-phone $cloud_dir bind NAME | print FILE | ..."
  else
    echo "run: the local cloud did not come up (see $cloud_dir.log); the printer runs without it"
  fi
fi
echo "run: simulated printer at $root (logs: $root/tmp/logs/app.log)"
"$build/src/glintpanel" --root "$root" "${app_args[@]}" &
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
