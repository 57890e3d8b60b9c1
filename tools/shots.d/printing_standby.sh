# The printing standby overlay: five untouched minutes into a long print (takes about six
# minutes a language).
walk_config() {
  config "file_check=0"
  config "vat_stir=0"
  config "heater=0"
  mkdir -p "$ROOT/mnt/path"
  printf '%s\n' "layers 4000" "lines 400" "bottom_layers 2" "exposure 1" "bottom_exposure 2" \
    "rect 1000 50 9000 350 255" "circle 12000 200 150 180 3 10" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/Benchy_plate_0.05mm.vxm" >/dev/null
  RUN_ARGS=(--print /mnt/path/Benchy_plate_0.05mm.vxm)
  export PRINTER_TEST_PRINT_DELAY_MS=1500
}

expect_screen printing_standby printing 60
expect_log printing_standby '-> PRINTING\(3\)' 120
expect_log printing_standby '\[ standby \] show printing standby' 900
shot printing_standby
