# shellcheck shell=bash
# Sourced by the benchmark scripts that run two builds' benchmark binaries alternately
# (stream_cpu_ab.sh, ota_ab.sh): the binaries' check, the rounds, a scratch folder of the rows
# each binary gave (one file per binary: a label, then the counters in the order of $fields)
# and their medians.

# ab_init NAME BEFORE AFTER: sets bins, rounds (ROUNDS, default 4) and out, removed at exit.
ab_init() {
  local name="$1"
  shift
  [ $# -eq 2 ] || { echo "usage: $0 BEFORE AFTER" >&2; exit 2; }
  bins=("$1" "$2")
  for b in "${bins[@]}"; do
    [ -x "$b" ] || { echo "$name: $b is missing" >&2; exit 2; }
  done
  ab_name="$name"
  rounds="${ROUNDS:-4}"
  out="$(mktemp -d "${TMPDIR:-/tmp}/glint-$name.XXXXXX")"
  trap 'rm -rf "$out"' EXIT
}

# "before" for binary 0, "after" for binary 1.
ab_side() { [ "$1" = 0 ] && echo before || echo after; }

# ab_rounds: ROUNDS times each binary in turn, the load before each run: `ab_run BINARY` (the
# script's) prints its rows, which are kept and shown by the script's
# `ab_show SIDE ROUND LOAD LABEL COUNTERS...`.
ab_rounds() {
  local round i load rows
  for round in $(seq "$rounds"); do
    for i in 0 1; do
      load="$(cut -d' ' -f1-3 /proc/loadavg)"
      rows="$(ab_run "${bins[$i]}")"
      [ -n "$rows" ] || { echo "$ab_name: no result from ${bins[$i]}" >&2; exit 1; }
      echo "$rows" >>"$out/$i"
      while read -r -a v; do
        ab_show "$(ab_side "$i")" "$round" "$load" "${v[@]}"
      done <<<"$rows"
    done
  done
}

# ab_medians LABEL_PREFIX: per binary and row label, the median of each of the script's $fields.
ab_medians() {
  local i where line k f
  for i in 0 1; do
    for where in $(cut -d' ' -f1 "$out/$i" | sort -u); do
      line="$(ab_side "$i") (${bins[$i]}), $1$where, medians over $rounds runs:"
      k=2
      # shellcheck disable=SC2154 # the script's
      for f in $fields; do
        line="$line $f=$(grep "^$where " "$out/$i" | cut -d' ' -f"$k" |
          sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"
        k=$((k + 1))
      done
      echo "$line"
    done
  done
}
