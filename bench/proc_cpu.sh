# The CPU counters of a running process, sourced by the idle benchmarks.
#
# thread_sample PID: one line per thread: tid, name (blanks as _), utime+stime ticks, run time in
#   ns (schedstat), context switches (voluntary and not: its wake-ups).
# proc_ticks PID: utime+stime ticks of the whole process.

thread_sample() {
  local t stat rest name run switches
  for t in /proc/"$1"/task/*; do
    stat="$(cat "$t/stat" 2>/dev/null)" || continue
    rest="${stat##*) }"                          # fields from the state on (names hold spaces)
    name="${stat#*(}"; name="${name%) *}"
    read -r -a f <<<"$rest"
    run=0
    [ -r "$t/schedstat" ] && read -r run _ <"$t/schedstat"
    switches="$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$t/status" 2>/dev/null)"
    echo "${t##*/} ${name// /_} $((f[11] + f[12])) $run ${switches:-0}"
  done
}

proc_ticks() {
  local stat rest
  stat="$(cat /proc/"$1"/stat)"
  rest="${stat##*) }"
  read -r -a f <<<"$rest"
  echo $((f[11] + f[12]))
}
