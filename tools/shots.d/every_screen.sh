# Every screen of the registry in turn, loaded by id through the UI hooks' command file (the
# remote view's "loadscreen"), each shot as it stands after its load (not the printing screen,
# which a load without a print leaves at once for the home page: the printing walks show it);
# then the overlays of the hardware-testing screen, reached by touch. The other overlays (print options, levelling check,
# boxes, keyboards, the update and download overlays) are shot by the walks of their screens.
walk_config() {
  export PRINTER_UI_HOOKS=1
}
load_screen() {
  echo "loadscreen $1" >>"$ROOT/mnt/.ui_hooks/cmd"
  settle 1.2
}
settle 2
for entry in 0:mainpage 1:file 3:system 4:hardware_testing 5:control 6:heater \
  7:printer_info 8:social_media 9:vat_cleaning 10:lcd_test 11:language 12:wifi \
  13:remote_control 14:system_update 16:engineering_test 17:zonal_exposure; do
  load_screen "${entry%%:*}"
  expect_screen "screen_${entry#*:}" "${entry#*:}"
  shot "screen_${entry#*:}"
done
load_screen 0
settle 1
tap 72 448             # the Settings tab
settle 0.6
tap 705 529            # Hardware Testing
settle 1.5
expect_screen overlay_camera_test hardware_testing
# Three drags: the list stops at its end whatever a drag slowed by a busy machine left.
swipe 700 650 700 150 600
settle 0.6
swipe 700 650 700 150 600
settle 0.6
swipe 700 650 700 150 600
settle 1
tap 700 418            # Camera Test
expect_log overlay_camera_test '\[ camera test \] start'
settle 3
shot overlay_camera_test
tap 72 630
settle 1
tap 700 618            # Connection Check
expect_log overlay_connection_check '\[ hardware test \] connection check open'
settle 1
shot overlay_connection_check
tap 72 630
settle 1
for _ in 1 2 3 4 5 6 7; do
  tap 72 96 80         # the side bar's icon: the service rows
done
swipe 700 650 700 150 600
settle 0.6
swipe 700 650 700 150 600
settle 1
expect_log overlay_strain_test '\[ hardware test \] service rows shown'
tap 700 326            # Strain Gauge Test
expect_log overlay_strain_test '\[ strain \] test open'
settle 2
shot overlay_strain_test
tap 72 630
settle 1
tap 700 472            # FPGA Reset Test
expect_log overlay_fpga_reset_test '\[ FPGA RESET TEST \] open'
settle 1
shot overlay_fpga_reset_test
tap 72 630
settle 1
tap 700 620            # 产测 Factory Test
expect_log overlay_factory_panel '\[ factory \] panel open'
settle 1.5
shot overlay_factory_panel
tap 72 630
settle 1
# Last, the two levelling screens: they lie on the top layer over any screen.
load_screen 18
expect_screen screen_manual_leveling manual_leveling
shot screen_manual_leveling
tap 420 592            # Cancel
settle 1
load_screen 19
expect_screen screen_level_detect level_detect
shot screen_level_detect
