# The zonal exposure test: every page (zone count, resin with a preset's bottom row and with
# "Custom", the Custom parameters, the zone times in both modes, the models, the detail panel),
# the keypad with a refused value and with the base time's miniature.
walk_config() {
  mkdir -p "$ROOT/mnt/firstprint"
  printf '%s\n' "layers 20" "lines 600" "bottom_layers 2" "exposure 2" "bottom_exposure 20" \
    "rect 2000 50 8000 550 255" >"$ROOT/model.txt"
  "$bin/vxmgen" "$ROOT/model.txt" "$ROOT/mnt/firstprint/tremmix_0.05_zone4.vxm" >/dev/null
  "$bin/vxmgen" "$ROOT/model.txt" "$ROOT/mnt/firstprint/Plosset_0.05_zone4.vxm" >/dev/null
}
# The simulated root holds every model: the third one goes, for the missing-file box.
rm -f "$ROOT"/mnt/firstprint/Gorrin_*.vxm
next() { tap 1120 655; }
key_backspace() { tap 1016 633; }
key_zero() { tap 414 527; }

tap 72 271              # the Tools tab
tap 1052 529            # Zonal exposure
expect_screen zonal_1_zones zonal_exposure
expect_log zonal_1_zones '\[ zonal_exposure_create : [0-9]+ \]build'
tap 570 370             # 4 zones
shot zonal_1_zones
next
shot zonal_2_resin
tap 820 290             # Velitrane
tap 1175 495            # bottom exposure + 1 s
shot zonal_2_resin_bottom
tap 1070 290            # Custom
shot zonal_2_resin_custom
tap 450 495             # Parameters Settings
shot zonal_3_custom
tap 715 294             # Transition Layer Count
shot zonal_3_custom_keypad
tap 72 630              # back: the keypad closes
tap 72 630              # back: the resin page
tap 320 290             # Ovel Q5X
next
shot zonal_4_times_increment
tap 980 335             # the base time's keypad
shot zonal_4_keypad_base
tap 72 630
tap 600 170             # Custom time mode
tap 359 467             # zone 3
shot zonal_4_times_custom
tap 980 335
for _ in 1 2 3 4 5; do key_backspace; done
key_zero
shot zonal_4_keypad_refused
tap 72 630
tap 1142 655            # Next: the models
shot zonal_5_models
tap 710 395             # the second model
next
shot zonal_6_detail
tap 877 605             # Print Option
shot zonal_6_print_options
tap 72 630
tap 72 630              # detail closed
tap 1050 395            # the third model (its file is missing)
next
tap 1107 605            # Print
expect_box zonal_7_file_missing
shot zonal_7_file_missing
