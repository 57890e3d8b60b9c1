#!/usr/bin/env bash
# Walks the simulated printer to its screens and takes a screenshot of each, per language.
# Usage: tools/shots.sh [-l "en ja"] [-w WALK] [OUT_DIR]
#   -l LANGS  language codes (en zh-CN ko ja zh-TW de fr it es pt); default "en zh-CN"
#   -w WALK   only the walk tools/shots.d/WALK.sh; default every walk there
#   OUT_DIR   default var/shots; pictures land in OUT_DIR/LANG/NAME.png
# SHOTS_BUILD (a configured build folder, default build/dev), SHOTS_ROOT (the device root,
# default var/shots/root) and free LAN ports (PRINTER_SDCP_UDP_PORT=0 PRINTER_SDCP_TCP_PORT=0)
# let several runs go side by side.
#
# A walk is a bash file in tools/shots.d/ run once per language on a freshly started
# printer (first use done, the home page shown). It may call:
#   tap X Y [HOLD_MS]       a finger tap, then waits for the screen to settle
#   swipe X1 Y1 X2 Y2 [MS]  a drag
#   shot NAME               OUT_DIR/LANG/NAME.png
#   settle [SECONDS]        waits (default 0.8 s) for animations to end
#   box_tap left|right|middle
#                           taps a button of the message box opened last, at the height its
#                           texts gave it (the log's "buttons at" line)
#   sim_control LINE        appends a line to the simulators' control file
#   config KEY=VALUE        set in the configuration before the start (walks that need it
#                           define `walk_config` that calls this; it runs before the start)
#   print_at_start LAYERS   (in walk_config) a plain 600-line part of LAYERS layers printed
#                           from local storage as the printer starts, without file check,
#                           stirring or heating
#   expect_screen NAME SCREEN
#                           the screen shown is SCREEN (mainpage, file, system, ... as the
#                           list in screen_id below names them); else the walk fails, naming
#                           the shot NAME
#   expect_log NAME PATTERN [SECONDS]
#                           a log line matching PATTERN (grep -E) comes, after the line the
#                           last expect_log or wait_log matched, within SECONDS (default 5);
#                           else the walk fails, naming the shot NAME
#   expect_box NAME [SECONDS]  the same for the log line of a message box shown
#   wait_log PATTERN SECONDS  the same, for a wait that no shot follows at once
#   ROOT, LANG, OUT         the device root, the language code and the output folder
# Each walk's log is kept as OUT/LANG/WALK.log. A walk that fails ends there; the others go
# on, and the run ends with a list of the failed walks and exit status 1.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

langs="en zh-CN"
only=""
while getopts "l:w:" opt; do
  case "$opt" in
    l) langs="$OPTARG" ;;
    w) only="$OPTARG" ;;
    *) sed -n '2,6p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out_base="${1:-var/shots}"
mkdir -p "$out_base"
out_base="$(cd "$out_base" && pwd)"

lang_index() {
  case "$1" in
    en) echo 0 ;; zh-CN) echo 1 ;; ko) echo 2 ;; ja) echo 3 ;; zh-TW) echo 4 ;;
    de) echo 5 ;; fr) echo 6 ;; it) echo 7 ;; es) echo 8 ;; pt) echo 9 ;;
    *) echo "shots: unknown language $1" >&2; return 1 ;;
  esac
}

targets=(glintpanel glint-sim glint-shot glint-touch vxmgen glint-cloud glint-phone)
if [ -n "${SHOTS_BUILD:-}" ]; then
  # A build folder of one's own (configured already), so walks of two trees run side by side.
  for t in "${targets[@]}"; do cmake --build "$SHOTS_BUILD" --target "$t" >/dev/null; done
  bin="$(cd "$SHOTS_BUILD" && pwd)/sim"
else
  ./dev build "${targets[@]}" >/dev/null
  bin="$here/build/dev/sim"
fi

ROOT="${SHOTS_ROOT:-$here/var/shots/root}"
export PRINTER_ROOT="$ROOT"

tap() { "$bin/glint-touch" --root "$ROOT" tap "$@"; settle; }
swipe() { "$bin/glint-touch" --root "$ROOT" swipe "$@"; settle; }
settle() { sleep "${1:-0.8}"; }
shot() {
  mkdir -p "$OUT"
  "$bin/glint-shot" --root "$ROOT" "$OUT/$1.png" >/dev/null
  echo "shots: $LANG/$1.png"
}
app_log() { echo "$ROOT/tmp/logs/app.log"; }
box_tap() {
  local x y=""
  case "$1" in left) x=420 ;; right) x=860 ;; *) x=640 ;; esac
  for _ in $(seq 20); do
    # The buttons' line of the newest box: a box opened after it has none yet.
    y="$(LC_ALL=C awk '/\[ MESSAGE_BOX \] 建立 slot/ { y = "" }
      /\[ MESSAGE_BOX \] buttons at y / { y = $NF } END { print y }' "$(app_log)")"
    [ -n "$y" ] && break
    sleep 0.1
  done
  [ -n "$y" ] || fail "" "no message box's buttons in the log"
  tap "$x" "$y"
}
fail() {   # fail SHOT MESSAGE: ends the walk; an older picture of SHOT goes, not to mislead
  [ -z "$1" ] || rm -f "$OUT/$1.png"
  echo "shots: FAILED $LANG/$walk_name${1:+ at $1}: $2 (log: $OUT/$walk_name.log)" >&2
  exit 1
}
log_seen=0   # bytes of the log an expectation has already passed
find_log() {   # find_log SHOT PATTERN SECONDS
  local hit
  for _ in $(seq $((${3%.*} * 10))); do
    hit="$(set +o pipefail
      tail -c +$((log_seen + 1)) "$(app_log)" 2>/dev/null | LC_ALL=C grep -abE -m1 -- "$2")" &&
      { log_seen=$((log_seen + ${hit%%:*} + $(printf '%s' "${hit#*:}" | LC_ALL=C wc -c) + 1))
        return 0; }
    sleep 0.1
  done
  fail "$1" "no log line matching \"$2\" within $3 s"
}
expect_log() { find_log "$1" "$2" "${3:-5}"; }
expect_box() { find_log "$1" '\[ MESSAGE_BOX \] 建立 slot' "${2:-5}"; }
wait_log() { find_log "" "$1" "$2"; }
screen_id() {
  local i=0 s
  for s in mainpage file printing system hardware_testing control heater printer_info \
    social_media vat_cleaning lcd_test language wifi remote_control system_update start_anim \
    engineering_test zonal_exposure manual_leveling level_detect; do
    [ "$s" = "$1" ] && { echo "$i"; return 0; }
    i=$((i + 1))
  done
  echo "shots: no screen named $1" >&2
  return 1
}
current_screen() {   # the target of the last screen change in the log
  LC_ALL=C grep -aoE '\[ screen \] [^ ]+ [0-9]+ -> [0-9]+ \(act_scr' "$(app_log)" 2>/dev/null |
    tail -1 | sed -E 's/.*-> ([0-9]+).*/\1/' || true
}
expect_screen() {   # expect_screen SHOT NAME
  local id now=""
  id="$(screen_id "$2")" || fail "$1" "unknown screen $2"
  for _ in $(seq 50); do
    now="$(current_screen)"
    [ "$now" = "$id" ] && return 0
    sleep 0.1
  done
  fail "$1" "the screen is ${now:-unknown}, not $2 ($id)"
}
sim_control() { echo "$1" >>"$ROOT/sim-control"; }
config() {
  local key="${1%%=*}"
  mkdir -p "$ROOT/customer"
  touch "$ROOT/customer/config.txt"
  sed -i "/^$key=/d" "$ROOT/customer/config.txt"
  echo "$1" >>"$ROOT/customer/config.txt"
}
print_at_start() {
  config "file_check=0"
  config "vat_stir=0"
  config "heater=0"
  mkdir -p "$ROOT/mnt/path"
  printf '%s\n' "layers $1" "lines 400" "bottom_layers 2" "exposure 1" "bottom_exposure 2" \
    "rect 1000 50 9000 350 255" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/part.vxm" >/dev/null
  RUN_ARGS=(--print /mnt/path/part.vxm)
  export PRINTER_TEST_PRINT_DELAY_MS=1500
}

run_pid=""
stop_printer() {
  if [ -n "$run_pid" ]; then
    kill -TERM "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
    run_pid=""
  fi
}
trap stop_printer EXIT

start_printer() {   # start_printer LANG WALK_FILE
  rm -rf "$ROOT"
  mkdir -p "$ROOT"
  config "first_use=0"
  config "language=$(lang_index "$1")"
  unset -f walk_config
  unset GLINT_CLOUD_OFFER_UPDATE
  # shellcheck disable=SC1090
  source <(sed -n '/^walk_config()/,/^}/p' "$2")
  if declare -F walk_config >/dev/null; then walk_config; fi
  # No viewer: the pictures come from the framebuffer file.
  DISPLAY="" WAYLAND_DISPLAY="" PRINTER_TEST_PRINT_DELAY_MS="${PRINTER_TEST_PRINT_DELAY_MS:-}" \
    setsid sim/run.sh build/dev "${RUN_ARGS[@]}" >"$out_base/run.log" 2>&1 &
  run_pid=$!
  for _ in $(seq 200); do
    grep -q "\[boot\].*screen loaded" "$ROOT/tmp/logs/app.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "\[boot\].*screen loaded" "$ROOT/tmp/logs/app.log" 2>/dev/null ||
    { echo "shots: the printer did not come up (see $out_base/run.log)"; exit 1; }
  settle 1.5
}

walks=()
for w in tools/shots.d/*.sh; do
  [ -e "$w" ] || continue
  [ -z "$only" ] || [ "$(basename "$w" .sh)" = "$only" ] || continue
  walks+=("$w")
done
((${#walks[@]})) || { echo "shots: no walk${only:+ named $only} in tools/shots.d"; exit 1; }

failed=()
for LANG in $langs; do
  lang_index "$LANG" >/dev/null
  OUT="$out_base/$LANG"
  for w in "${walks[@]}"; do
    RUN_ARGS=()
    walk_name="$(basename "$w" .sh)"
    log_seen=0
    start_printer "$LANG" "$w"
    # A subshell, so a failed expectation ends this walk alone; -e stays on inside it.
    set +e
    (
      set -e
      # shellcheck disable=SC1090
      source "$w"
    )
    rc=$?
    set -e
    stop_printer
    mkdir -p "$OUT"
    cp "$(app_log)" "$OUT/$walk_name.log" 2>/dev/null || true
    ((rc == 0)) || failed+=("$LANG/$walk_name")
  done
done
echo "shots: pictures in $out_base"
if ((${#failed[@]})); then
  echo "shots: FAILED walks: ${failed[*]}" >&2
  exit 1
fi
