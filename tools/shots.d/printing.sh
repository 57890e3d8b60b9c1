# The printing screen through a print of the simulators: the running
# print, the parameter panel's pages and editors, the pause and stop boxes, the completion page
# (after skipping the dripping countdown) and its vat-cleaning box. Side-bar buttons: parameters (72,96), pause (72,272), stop (72,448).
walk_config() {
  config "file_check=1"
  config "vat_stir=0"
  config "heater=0"
  mkdir -p "$ROOT/mnt/path"
  # About five minutes of layers: the print runs on through the walk's pictures on a busy machine.
  printf '%s\n' "layers 1500" "lines 400" "bottom_layers 2" "exposure 1" "bottom_exposure 2" \
    "rect 1000 50 9000 350 255" "circle 12000 200 150 180 3 10" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/Benchy_plate_0.05mm_long_name_test.vxm" >/dev/null
  RUN_ARGS=(--print /mnt/path/Benchy_plate_0.05mm_long_name_test.vxm)
  export PRINTER_TEST_PRINT_DELAY_MS=1500
}

expect_screen printing printing 60
expect_log printing '-> PRINTING\(3\)' 120
expect_log printing '層同步信號，當前層為2' 120
shot printing
# The slice picture instead of the preview.
tap 559 131
shot printing_slice
tap 559 131
# The parameter panel: the layers tab, the other tabs, an editor, the Tools page.
tap 72 96
shot printing_params_layers
tap 716 218
shot printing_params_normal
tap 716 315
shot printing_params_keyboard
tap 72 630
tap 1056 218
shot printing_params_bottom
tap_row printing_params_bottom_count "$(phrase sentence_66)" 272 696
shot printing_params_bottom_count
tap 72 630
tap 72 274
shot printing_params_tools
tap 72 630
# Pause: the confirmation, the pausing box, paused. The board answers the pause but reports it
# done only to the third resend, 30 s later, so the pausing box stands for its picture on a busy
# machine.
sim_control "drop-pause-done=3"
tap 72 272
expect_box printing_pause_confirm
shot printing_pause_confirm
box_tap right          # Confirm
expect_log printing_pausing '-> PAUSEING\(4\)'
shot_moving printing_pausing
! grep -aq '\[ pause \] wait loop end' "$(app_log)" ||
  fail printing_pausing "the pausing box was gone before the picture"
expect_log printing_paused '-> PAUSED\(5\)' 120
expect_log printing_paused '\[ pause \] wait loop end' 120
shot printing_paused
tap 72 272
wait_log '-> PRINTING\(3\)' 30
# Stop: the box, cancelled.
tap 72 448
expect_log printing_stop_box '\[ printing \] stop question open'
shot printing_stop_box
tap 420 445            # Cancel
# The end of the print: the resin-dripping countdown comes first; Skip uncovers the page.
expect_log printing_complete '\[ dripping \] countdown shown' 900
expect_log printing_complete '-> COMPLETE\(11\)' 60
box_tap middle         # Skip on the countdown
expect_log printing_complete '\[ dripping \] countdown skipped'
shot printing_complete
tap 400 630            # the vat-cleaning reminder
expect_box printing_vat_clean_box
shot printing_vat_clean_box
