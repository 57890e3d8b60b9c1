# The file screen's local list and its selection mode with two rows marked. Local storage is
# the grid's first button (307,215); the selection button is at (1188,107).
walk_config() {
  mkdir -p "$ROOT/mnt/path/Calibration"
  printf '%s\n' "layers 20" "lines 400" "rect 1000 50 9000 350 255" >"$ROOT/part.txt"
  local i=0
  for name in Benchy_plate_0.05mm.vxm Cube_20mm.vxm "Miniature #3 (supports).vxm" \
    "圆环_0.03mm.vxm"; do
    "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/$name" >/dev/null
    touch -d "@$((1767225600 + i))" "$ROOT/mnt/path/$name"
    i=$((i + 1))
  done
  touch -d @1767225000 "$ROOT/mnt/path/Calibration"
}
tap 72 96              # the Print tab
tap 705 395            # Local storage
expect_screen files_local file
expect_log files_local '文件数量:5'
shot files_local
tap 1188 107           # selection mode
tap 700 430
expect_log files_local_select '开始打印 : vxm /mnt/path/'
tap 700 575
expect_log files_local_select '开始打印 : vxm /mnt/path/'
shot files_local_select
