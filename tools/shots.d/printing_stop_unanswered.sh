# The printing screen's stopping shade, held while the board does not report the plate's rise.
# Side-bar button: stop (72,448).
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
tap 72 448             # stop
sim_control silent
tap 860 518            # its confirmation
settle 2
shot printing_stopping
