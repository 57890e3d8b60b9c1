# Every screen of the registry in turn, loaded by id through the UI hooks' command file (the
# remote view's "loadscreen"), each shot as it stands after its load (not the printing screen,
# which a load without a print leaves at once for the home page: the printing walks show it);
# then the overlays of the hardware-testing screen, reached by touch. The other overlays (print
# options, levelling check, boxes, keyboards, the update and download overlays) are shot by the
# walks of their screens.
for name in mainpage file system hardware_testing control heater printer_info social_media \
  vat_cleaning lcd_test language wifi remote_control system_update engineering_test \
  zonal_exposure; do
  load_screen "screen_$name" "$name"
  # The file screen without a stick: its "Loading…" turns to "Empty" after a few seconds.
  [ "$name" != file ] || expect_list "screen_$name"
  shot "screen_$name"
  if [ "$name" = control ]; then
    # The Z-axis page holds the printer while it exists, and a load by id keeps the screen it
    # leaves: its own back deletes it, or the service rows' tests below are refused.
    tap 72 630
    expect_log screen_control '\[ owner \] Z axis lets go of the hardware'
  fi
done
load_screen overlay_camera_test mainpage
tap 72 448             # the Settings tab
tap 705 529            # Hardware Testing
expect_screen overlay_camera_test hardware_testing
tap_row overlay_camera_test "$(phrase Camera_Test)"
expect_log overlay_camera_test '\[ camera test \] start'
expect_log overlay_camera_test 'camera_valid_cb : [0-9]+ \] camera check'
shot_moving overlay_camera_test
tap 72 630
expect_log overlay_camera_test '\[ camera test \] stop'
tap_row overlay_connection_check "$(phrase Connect_check)"
expect_log overlay_connection_check '\[ hardware test \] connection check open'
shot overlay_connection_check
tap 72 630
for _ in 1 2 3 4 5 6 7; do
  "$bin/glint-touch" --root "$ROOT" tap 72 96 80  # the side bar's icon: the service rows
done
expect_log overlay_strain_test '\[ hardware test \] service rows shown'
tap_row overlay_strain_test "Strain Gauge Test"
expect_log overlay_strain_test '\[ strain \] test open'
expect_log overlay_strain_test '\[ strain \] reply='
shot overlay_strain_test
tap 72 630
tap_row overlay_fpga_reset_test "FPGA Reset Test"
expect_log overlay_fpga_reset_test '\[ FPGA RESET TEST \] open'
shot overlay_fpga_reset_test
tap 72 630
tap_row overlay_factory_panel "产测 Factory Test"
expect_log overlay_factory_panel '\[ factory \] panel open'
shot overlay_factory_panel
tap 72 630
expect_log overlay_factory_panel '\[ owner \] factory test lets go of the hardware'
# Last, the two levelling screens: they lie on the top layer over any screen.
load_screen screen_manual_leveling manual_leveling
shot screen_manual_leveling
tap 420 592            # Cancel
load_screen screen_level_detect level_detect
shot screen_level_detect
