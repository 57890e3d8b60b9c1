# Every screen of the registry in turn, loaded by id through the UI hooks' command file (the
# remote view's "loadscreen"), each shot as it stands after its load. The overlays of the
# hardware-testing screen follow at the end, reached by touch.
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
  13:remote_control 14:system_update 16:engineering_test 17:zonal_exposure \
  18:manual_leveling 19:level_detect; do
  load_screen "${entry%%:*}"
  shot "screen_${entry#*:}"
done
load_screen 0
