# Every screen of the registry in turn, loaded by id through the UI hooks' command file (the
# remote view's "loadscreen"), each shot as it stands after its load; then the overlays of the
# hardware-testing screen, reached by touch. The other overlays (print options, levelling check,
# boxes, keyboards, the update and download overlays) are shot by the walks of their screens.
walk_config() {
  export PRINTER_UI_HOOKS=1
}
load_screen() {
  echo "loadscreen $1" >>"$ROOT/mnt/.ui_hooks/cmd"
  settle 1.2
}
settle 2
for entry in 0:mainpage 1:file 2:printing 3:system 4:hardware_testing 5:control 6:heater \
  7:printer_info 8:social_media 9:vat_cleaning 10:lcd_test 11:language 12:wifi \
  13:remote_control 14:system_update 16:engineering_test 17:zonal_exposure; do
  load_screen "${entry%%:*}"
  shot "screen_${entry#*:}"
done
load_screen 0
settle 1
tap 72 448             # the Settings tab
settle 0.6
tap 705 529            # Hardware Testing
settle 1.5
swipe 700 650 700 150 600
settle 1
tap 700 418            # Camera Test
settle 3
shot overlay_camera_test
tap 72 630
settle 1
tap 700 618            # Connection Check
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
tap 700 326            # Strain Gauge Test
settle 2
shot overlay_strain_test
tap 72 630
settle 1
tap 700 472            # FPGA Reset Test
settle 1
shot overlay_fpga_reset_test
tap 72 630
settle 1
tap 700 620            # 产测 Factory Test
settle 1.5
shot overlay_factory_panel
tap 72 630
settle 1
# Last, the two levelling screens: they lie on the top layer over any screen.
load_screen 18
shot screen_manual_leveling
tap 420 592            # Cancel
settle 1
load_screen 19
shot screen_level_detect
