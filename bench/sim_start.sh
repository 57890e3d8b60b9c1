#!/usr/bin/env bash
# Sourced by the start-up and idle benchmarks: starts the simulated printer on a root and waits
# for its FPGA socket. Sets `sim_pid`; exits the calling script when the simulator does not come up.
# Usage: start_sim SIM ROOT LOG NAME
start_sim() {
  setsid "$1" --root "$2" >"$3" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -S "$2/dev/spidev0.0" ] && return 0
    sleep 0.05
  done
  echo "$4: the simulator did not come up" >&2
  exit 1
}
