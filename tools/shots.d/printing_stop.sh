# The printing screen's stop: the stop box's Confirm; the simulated plate rises within a
# second, so the stopping shade is gone by the first picture and the home page is what shows.
walk_config() {
  config "file_check=0"
  config "vat_stir=0"
  config "heater=0"
  mkdir -p "$ROOT/mnt/path"
  printf '%s\n' "layers 600" "lines 400" "bottom_layers 2" "exposure 1" "bottom_exposure 2" \
    "rect 1000 50 9000 350 255" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/part.vxm" >/dev/null
  RUN_ARGS=(--print /mnt/path/part.vxm)
  export PRINTER_TEST_PRINT_DELAY_MS=1500
}

settle 8
tap 72 448
tap 860 518
settle 3
shot printing_stopped_home
