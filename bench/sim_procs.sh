# Sourced by the benchmark scripts that start the program and its simulators below a device
# root of their own: stop_all ends both (TERM, then KILL after 10 s) and removes the root.
root=""
sim_pid=""
app_pid=""
stop_all() {
  for p in "$app_pid" "$sim_pid"; do
    [ -n "$p" ] || continue
    kill -TERM "$p" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  app_pid=""
  sim_pid=""
  [ -n "$root" ] && rm -rf "$root" "$root.sim.log"
  root=""
}
