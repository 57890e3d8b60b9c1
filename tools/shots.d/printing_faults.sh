# The printing screen when the board stops answering: the pausing box while the pause is not
# acknowledged, then the board error the silence ends in. Side-bar button: pause (72,272).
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
sim_control silent
tap 72 272             # pause
tap 910 520            # its confirmation
settle 2
shot printing_pausing_unanswered
settle 40
shot printing_board_error
