#!/usr/bin/env bash
# Walks the simulated printer to its screens and takes a screenshot of each, per language.
# Usage: tools/shots.sh [-l "en ja"] [-w "WALK ..."] [-j N] [OUT_DIR]
#   -l LANGS  language codes (en zh-CN ko ja zh-TW de fr it es pt); default "en zh-CN"
#   -w WALKS  only the walks tools/shots.d/WALK.sh named ("home settings"); default every walk
#   -j N      N languages at once, each on a printer of its own (default 1)
#   OUT_DIR   default var/shots; pictures land in OUT_DIR/LANG/NAME.png
# SHOTS_BUILD (a configured build folder, default build/dev), SHOTS_ROOT (default
# var/shots/root: a language's printer has the device root SHOTS_ROOT-LANG, its cloud
# SHOTS_ROOT-LANG-cloud) and free LAN ports (PRINTER_SDCP_UDP_PORT=0 PRINTER_SDCP_TCP_PORT=0,
# set for -j) let several runs go side by side; with SHOTS_NO_BUILD=1 they use SHOTS_BUILD as it
# is. SHOTS_TRACE=1 writes each tap, wait and picture with its time to stderr. A TERM or Ctrl-C
# ends the run and every printer it started.
#
# A walk is a bash file in tools/shots.d/ run once per language on a freshly started
# printer (first use done, the home page shown, the UI hooks on). A walk waits for the state it
# pictures (a log line, the screen, the UI), never for a time. It may call:
#   tap X Y [HOLD_MS]       a finger tap, then a short pause for the screen to follow
#   swipe X1 Y1 X2 Y2 [MS [HOLD_MS]]  a drag, held still HOLD_MS at its end (no glide)
#   shot NAME               OUT_DIR/LANG/NAME.png, once the UI has taken every touch sent and
#                           the picture stands still (a picture still moving after 4 s is taken
#                           as it stands)
#   shot_moving NAME        the same for a screen that never stands still (a spinner, a camera's
#                           preview): the second new picture drawn
#   shot_now NAME           at once: a frame of an animation
#   settle [SECONDS]        waits (default 0.8 s): only between the frames of an animation
#   box_tap left|right|middle
#                           taps a button of the message box opened last, at the height its
#                           texts gave it (the log's "buttons at" line)
#   phrase ID               the phrase's text in LANG (assets/phrases.tsv)
#   show_row SHOT TEXT [TOP BOTTOM]
#                           drags a list slowly until the clickable row labelled TEXT stands
#                           whole between TOP and BOTTOM (the list's window; default 166 686)
#                           and rests there, wherever the language's row heights put it
#   tap_row SHOT TEXT [TOP BOTTOM]
#                           show_row, then a tap on the row
#   drag_to_end SHOT up|down [X]
#                           slow drags of a list until a drag no longer moves it
#   load_screen SHOT NAME   loads the screen NAME by its id through the UI hooks
#   sim_control LINE        appends a line to the simulators' control file
#   config KEY=VALUE        set in the configuration before the start (walks that need it
#                           define `walk_config` that calls this; it runs before the start and
#                           may add to RUN_ARGS, the arguments of sim/run.sh)
#   print_at_start LAYERS   (in walk_config) a plain 600-line part of LAYERS layers printed
#                           from local storage as the printer starts, without file check,
#                           stirring or heating
#   expect_screen NAME SCREEN [SECONDS]
#                           the screen shown is SCREEN (mainpage, file, system, ... as the
#                           list in screen_id below names them) within SECONDS (default 20);
#                           else the walk fails, naming the shot NAME
#   expect_log NAME PATTERN [SECONDS]
#                           a log line matching PATTERN (grep -E) comes, after the line the
#                           last expect_log or wait_log matched, within SECONDS (default 20);
#                           else the walk fails, naming the shot NAME
#   expect_box NAME [SECONDS]  the same for the log line of a message box shown
#   wait_log PATTERN SECONDS  the same, for a wait that no shot follows at once
#   find_log_within PATTERN SECONDS
#                           the same, status 1 instead of a failure
#   fail NAME MESSAGE       ends the walk as failed
#   expect_list NAME [SECONDS]
#                           the file screen's list has come to rows or to its "Empty" panel
#                           (not "Loading…") within SECONDS (default 20)
#   ROOT, LANG, OUT         the device root, the language code and the output folder
# The SECONDS are bounds for a busy machine, not waits. Each walk's log is kept as
# OUT/LANG/WALK.log. A walk that fails ends there; the others go on, and the run ends with a
# list of the failed walks and exit status 1.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

langs="en zh-CN"
only=""
jobs_at_once=1
while getopts "l:w:j:" opt; do
  case "$opt" in
    l) langs="$OPTARG" ;;
    w) only="$OPTARG" ;;
    j) jobs_at_once="$OPTARG" ;;
    *) sed -n '2,7p' "$0"; exit 2 ;;
  esac
done
[[ $jobs_at_once =~ ^[1-9][0-9]*$ ]] || { echo "shots: -j takes a number of languages"; exit 2; }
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
  # One build at a time in the folder: runs side by side share it. SHOTS_NO_BUILD=1 takes the
  # folder as it is (runs of one build while the tree changes).
  [ -n "${SHOTS_NO_BUILD:-}" ] ||
    for t in "${targets[@]}"; do
      flock "$SHOTS_BUILD/.shots-build.lock" cmake --build "$SHOTS_BUILD" -j4 --target "$t" \
        >"$out_base/build.log" 2>&1 || { tail -30 "$out_base/build.log"; exit 1; }
    done
  build_dir="$(cd "$SHOTS_BUILD" && pwd)"
else
  ./dev build "${targets[@]}" >/dev/null
  build_dir="$here/build/dev"
fi
bin="$build_dir/sim"

root_base="${SHOTS_ROOT:-$here/var/shots/root}"
if ((jobs_at_once > 1)); then
  # Printers side by side: the LAN link of each on free ports.
  export PRINTER_SDCP_UDP_PORT="${PRINTER_SDCP_UDP_PORT:-0}"
  export PRINTER_SDCP_TCP_PORT="${PRINTER_SDCP_TCP_PORT:-0}"
fi

tap() { trace "tap $*"; "$bin/glint-touch" --root "$ROOT" tap "$@"; settle; }
swipe() { "$bin/glint-touch" --root "$ROOT" swipe "$@"; settle; }
settle() { sleep "${1:-0.8}"; }
app_log() { echo "$ROOT/tmp/logs/app.log"; }
hooks_dir() { echo "$ROOT/mnt/.ui_hooks"; }
ui_dump() {   # ui_dump SHOT: the UI's clickable objects, one a line, to $ROOT/ui.json
  local d f end try
  d="$(hooks_dir)"
  f="$d/dumpui.json"
  # A command written while the program empties the file is lost: asked again.
  for try in 1 2 3 4 5 6; do
    rm -f "$f"
    echo dumpui >>"$d/cmd" 2>/dev/null || true
    end=$((EPOCHSECONDS + 5))
    while ((EPOCHSECONDS <= end)); do
      [ -f "$f" ] && { mv -f "$f" "$ROOT/ui.json"; return 0; }
      sleep 0.1
    done
  done
  fail "$1" "no UI dump from $d (PRINTER_UI_HOOKS)"
}
ui_taken() {   # ui_taken SHOT: the UI has read every touch sent before. A look at the screen
  # may be answered in the pass that wakes the touch reader, before it reads: the second look
  # comes a poll later.
  ui_dump "$1"
  ui_dump "$1"
}
frame() {   # frame FILE: the picture shown now
  "$bin/glint-shot" --root "$ROOT" "$1" >/dev/null
}
drawn() {   # drawn: a sum of what the display holds, which changes with each picture drawn (cheap
  # beside a picture: a loaded machine takes a second for one)
  echo "$(md5sum <"$ROOT/dev/fb0") $(cat "$ROOT/dev/fb0.yoffset" 2>/dev/null)"
}
trace() { [ -z "${SHOTS_TRACE:-}" ] || echo "$(date +%T.%3N) $LANG/$walk_name $*" >&2; }
shot() {   # shot NAME: once the UI has taken every touch sent and the picture stands still
  trace "shot $1 begin"
  mkdir -p "$OUT"
  local tmp="$OUT/.$1.png" now last="" end
  ui_taken "$1"
  end=$((EPOCHSECONDS + 4))
  while :; do
    now="$(drawn)"
    [ "$now" = "$last" ] && break
    # Moving still at the bound (a spinner, a countdown): taken as it stands.
    ((EPOCHSECONDS <= end)) || break
    last="$now"
    sleep 0.3
  done
  frame "$tmp" || fail "$1" "no picture of the screen"
  mv -f "$tmp" "$OUT/$1.png"
  trace "shot $1 end"
  echo "shots: $LANG/$1.png"
}
shot_moving() {   # shot_moving NAME: a screen that never stands still (a spinner, a camera's
  # preview): a picture drawn after the UI has taken every touch sent, the second new one
  trace "shot_moving $1 begin"
  mkdir -p "$OUT"
  local tmp="$OUT/.$1.png" last now changes=0 end
  ui_taken "$1"
  last="$(drawn)"
  end=$((EPOCHSECONDS + 10))
  while ((changes < 2)) && ((EPOCHSECONDS <= end)); do
    sleep 0.05
    now="$(drawn)"
    [ "$now" = "$last" ] || changes=$((changes + 1))
    last="$now"
  done
  frame "$tmp" || fail "$1" "no picture of the screen"
  mv -f "$tmp" "$OUT/$1.png"
  trace "shot_moving $1 end"
  echo "shots: $LANG/$1.png"
}
shot_now() {   # shot_now NAME: at once, for a picture of a moment (an animation's frame)
  mkdir -p "$OUT"
  frame "$OUT/$1.png" || fail "$1" "no picture of the screen"
  echo "shots: $LANG/$1.png"
}
phrase() {   # phrase ID: the phrase's text in LANG, as the UI dump writes it
  local col
  col=$(($(lang_index "$LANG") + 2))
  LC_ALL=C awk -F'\t' -v id="$1" -v c="$col" '$1 == id { print $c; exit }' assets/phrases.tsv |
    LC_ALL=C sed -e 's/\\|/\xe2\x80\x8b/g' -e 's/"/\\"/g'
}
obj_at() {   # obj_at SHOT TEXT: "X Y W H" of the first clickable object labelled TEXT (or, for
  # a label its width cut short with dots, labelled with TEXT's first half)
  local line lead
  ui_dump "$1"
  lead="$(LC_ALL=C.UTF-8 bash -c 't="$1"; n=$((${#t} / 2)); ((n < 4)) && n=4; printf %s "${t:0:n}"' _ "$2")"
  line="$(LC_ALL=C grep -aF -m1 -- "\"label\":\"$2\",\"x\":" "$ROOT/ui.json")" ||
    line="$(LC_ALL=C grep -aF -m1 -- "\"label\":\"$lead" "$ROOT/ui.json" |
      LC_ALL=C grep -aF -- '...",')" ||
    fail "$1" "nothing labelled \"$2\" on the screen"
  sed -E 's/.*"x":(-?[0-9]+),"y":(-?[0-9]+),"w":([0-9]+),"h":([0-9]+).*/\1 \2 \3 \4/' <<<"$line"
}
show_row() {   # show_row SHOT TEXT [TOP BOTTOM]: drags the list until the row labelled TEXT
  # stands whole between TOP and BOTTOM (default 166 and 686, the lists' window); sets ROW_X ROW_Y
  local top="${3:-166}" bottom="${4:-686}" geo last="" x y w h from to drags=0
  while :; do
    geo="$(obj_at "$1" "$2")"
    read -r x y w h <<<"$geo"
    if ((y >= top && y + h <= bottom)); then
      # At rest: the same place in two looks (a drag's glide or bounce has ended).
      [ "$geo" = "$last" ] && break
      last="$geo"
      continue
    fi
    last=""
    ((drags++ < 12)) || fail "$1" "the row \"$2\" did not come into the list's window"
    # A slow drag of the row's distance from the window's middle, 300 px at most, held at its
    # end so that the list does not glide on.
    to=$(((top + bottom) / 2 - (y + h / 2)))
    ((to > 300)) && to=300
    ((to < -300)) && to=-300
    if ((to < 0)); then from=$((bottom - 40)); else from=$((top + 40)); fi
    "$bin/glint-touch" --root "$ROOT" swipe $((x + w / 3)) "$from" $((x + w / 3)) $((from + to)) 1500 400
    settle 0.3
  done
  ROW_X=$((x + w / 3))
  ROW_Y=$((y + h / 2))
}
drag_to_end() {   # drag_to_end SHOT up|down [X]: slow drags of the list under X (default 700)
  # up (towards its end) or down (towards its top) until a drag no longer moves it
  local x="${3:-700}" from=560 to=260 before after drags
  [ "$2" = down ] && { from=260; to=560; }
  ui_dump "$1"
  before="$(LC_ALL=C grep -a '"x":' "$ROOT/ui.json")" || true
  for drags in 1 2 3 4 5 6 7 8 9 10 11 12; do
    "$bin/glint-touch" --root "$ROOT" swipe "$x" "$from" "$x" "$to" 1500
    settle 0.5
    ui_dump "$1"
    after="$(LC_ALL=C grep -a '"x":' "$ROOT/ui.json")" || true
    [ "$after" = "$before" ] && return 0
    before="$after"
  done
  fail "$1" "the list still moves after 12 drags"
}
tap_row() {   # tap_row SHOT TEXT [TOP BOTTOM]: show_row, then a tap on the row
  show_row "$@"
  tap "$ROW_X" "$ROW_Y"
}
box_tap() {
  local x y="" end
  case "$1" in left) x=420 ;; right) x=860 ;; *) x=640 ;; esac
  end=$((EPOCHSECONDS + 20))
  while ((EPOCHSECONDS <= end)); do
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
  exit "$failed_told"
}
failed_told=3   # the status of a walk whose failure was told; any other one is told at its end
log_seen=0   # bytes of the log an expectation has already passed
find_log_within() {   # find_log_within PATTERN SECONDS: status 0 once the line has come
  local hit end=$((EPOCHSECONDS + ${2%.*}))
  while :; do
    hit="$(set +o pipefail
      tail -c +$((log_seen + 1)) "$(app_log)" 2>/dev/null | LC_ALL=C grep -abE -m1 -- "$1")" &&
      { log_seen=$((log_seen + ${hit%%:*} + $(printf '%s' "${hit#*:}" | LC_ALL=C wc -c) + 1))
        return 0; }
    ((EPOCHSECONDS <= end)) || return 1
    sleep 0.1
  done
}
find_log() {   # find_log SHOT PATTERN SECONDS
  trace "wait $2"
  find_log_within "$2" "$3" || fail "$1" "no log line matching \"$2\" within $3 s"
  trace "seen $2"
}
expect_log() { find_log "$1" "$2" "${3:-20}"; }
expect_box() { find_log "$1" '\[ MESSAGE_BOX \] 建立 slot' "${2:-20}"; }
expect_list() { find_log "$1" '文件数量:|找到 [0-9]+ 条记录|\[ file \] empty panel shown' "${2:-20}"; }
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
expect_screen_within() {   # expect_screen_within ID SECONDS: status 0 once the screen is ID
  local end=$((EPOCHSECONDS + $2))
  until [ "$(current_screen)" = "$1" ]; do
    ((EPOCHSECONDS <= end)) || return 1
    sleep 0.1
  done
}
expect_screen() {   # expect_screen SHOT NAME [SECONDS]
  local id
  id="$(screen_id "$2")" || fail "$1" "unknown screen $2"
  expect_screen_within "$id" "${3:-20}" ||
    fail "$1" "the screen is $(current_screen), not $2 ($id)"
}
load_screen() {   # load_screen SHOT NAME: loads a screen by its id, as the remote view does
  local id try
  id="$(screen_id "$2")" || fail "$1" "unknown screen $2"
  # A command written while the program empties the file is lost: written again.
  for try in 1 2 3; do
    echo "loadscreen $id" >>"$(hooks_dir)/cmd" 2>/dev/null || true
    expect_screen_within "$id" 10 && return 0
  done
  fail "$1" "the screen is $(current_screen), not $2 ($id)"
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
walk_pid=""
stop_printer() {
  # "starting": a TERM came between the start and the note of its pid, which $! still holds.
  [ "$run_pid" != starting ] || run_pid=$!
  if [ -n "$run_pid" ]; then
    kill -TERM "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
    run_pid=""
  fi
}

start_printer() {   # start_printer LANG WALK_FILE
  rm -rf "$ROOT"
  mkdir -p "$ROOT"
  config "first_use=0"
  config "language=$(lang_index "$1")"
  unset -f walk_config
  # What a walk set for its printer is not the next walk's.
  unset GLINT_CLOUD_OFFER_UPDATE $(compgen -e PRINTER_TEST_ || true)
  # shellcheck disable=SC1090
  source <(sed -n '/^walk_config()/,/^}/p' "$2")
  if declare -F walk_config >/dev/null; then walk_config; fi
  # No viewer: the pictures come from the framebuffer file. The UI hooks answer the walks'
  # looks at the screen (shot, show_row).
  run_pid=starting
  DISPLAY="" WAYLAND_DISPLAY="" PRINTER_TEST_PRINT_DELAY_MS="${PRINTER_TEST_PRINT_DELAY_MS:-}" \
    PRINTER_UI_HOOKS=1 setsid sim/run.sh "$build_dir" "${RUN_ARGS[@]}" >"$out_base/run-$1.log" 2>&1 &
  run_pid=$!
  local end=$((EPOCHSECONDS + 120))
  until grep -q "\[boot\].*screen loaded" "$ROOT/tmp/logs/app.log" 2>/dev/null; do
    ((EPOCHSECONDS <= end)) || { echo "shots: the printer did not come up (see $out_base/run-$1.log)" >&2
      return 1; }
    sleep 0.1
  done
  settle 1.5
}

walks=()
for w in tools/shots.d/*.sh; do
  [ -e "$w" ] || continue
  [ -z "$only" ] || [[ " $only " == *" $(basename "$w" .sh) "* ]] || continue
  walks+=("$w")
done
((${#walks[@]})) || { echo "shots: no walk${only:+ named $only} in tools/shots.d"; exit 1; }

run_language() {   # run_language LANG: every walk on a printer of the language's own; the
  # failed walks go to OUT_BASE/.failed-LANG. Its own process: a TERM ends it and its printer.
  LANG="$1"
  ROOT="$root_base-$LANG"
  export PRINTER_ROOT="$ROOT"
  OUT="$out_base/$LANG"
  local failed=() w rc
  set +e
  trap 'kill -TERM "$walk_pid" 2>/dev/null; stop_printer' EXIT
  trap 'exit 143' TERM INT
  for w in "${walks[@]}"; do
    RUN_ARGS=()
    walk_name="$(basename "$w" .sh)"
    log_seen=0
    # A process of its own, so a failed expectation ends this walk alone (-e stays on inside
    # it), and waited for so that a TERM is taken at once.
    if start_printer "$LANG" "$w"; then
      (
        set -e
        # shellcheck disable=SC1090
        source "$w"
      ) &
      walk_pid=$!
      wait "$walk_pid"
      rc=$?
      walk_pid=""
    else
      rc=$failed_told
    fi
    stop_printer
    mkdir -p "$OUT"
    cp "$(app_log)" "$OUT/$walk_name.log" 2>/dev/null || true
    ((rc == 0 || rc == failed_told)) || echo "shots: FAILED $LANG/$walk_name: a command of the" \
      "walk failed (status $rc; log: $OUT/$walk_name.log)" >&2
    ((rc == 0)) || failed+=("$LANG/$walk_name")
  done
  printf '%s\n' "${failed[@]}" >"$out_base/.failed-$LANG"
}

# One process per language, at most -j at once; a TERM or Ctrl-C ends them all, each with its
# printer.
pids=()
stop_languages() {
  ((${#pids[@]})) || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  wait "${pids[@]}" 2>/dev/null || true
}
trap stop_languages EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
set +e
running=0
for lang in $langs; do
  lang_index "$lang" >/dev/null || exit 2
  rm -f "$out_base/.failed-$lang"
  if ((running >= jobs_at_once)); then
    wait -n
    running=$((running - 1))
  fi
  run_language "$lang" &
  pids+=($!)
  running=$((running + 1))
done
wait "${pids[@]}"
pids=()
set -e

failed=()
for lang in $langs; do
  if [ -f "$out_base/.failed-$lang" ]; then
    while read -r f; do [ -n "$f" ] && failed+=("$f"); done <"$out_base/.failed-$lang"
    rm -f "$out_base/.failed-$lang"
  else
    failed+=("$lang (did not finish)")
  fi
done
echo "shots: pictures in $out_base"
if ((${#failed[@]})); then
  echo "shots: FAILED walks: ${failed[*]}" >&2
  exit 1
fi
