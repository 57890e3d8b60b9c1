# A start refused while the phone app homes the build plate: no screen of the printer runs the
# move, so the box says the app moves the plate and that it stops by itself. The simulated
# board never reports the homing done, so the printer stays held while the file's Print is
# tapped (the hold's bound is two minutes).
walk_config() {
  mkdir -p "$ROOT/mnt/path"
  printf '%s\n' "layers 20" "lines 400" "rect 1000 50 9000 350 255" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/part.vxm" >/dev/null
}
expect_log busy_remote_move 'mqtt_login\. ret = 0\.' 60
tap 72 96              # the Print tab
tap 705 395            # Local storage
expect_screen busy_remote_move file
expect_log busy_remote_move '文件数量:1'
tap 700 285            # the file
expect_log busy_remote_move '打印文件 : .* name: part\.vxm'
sim_control "home-ms=-1"
"$bin/glint-phone" "$ROOT-cloud" control platform home --wait 1 >/dev/null
expect_log busy_remote_move '\[ owner \] remote move takes the hardware' 30
tap 929 532            # Print
expect_log busy_remote_move '\[ print \] start from the file screen refused'
expect_box busy_remote_move
shot busy_remote_move
box_tap middle         # OK
