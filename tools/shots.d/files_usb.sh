# The file screen's stick list: a stick with print files (one with a long name, one with a CJK
# name), a folder, a time-lapse video, a gray mask and a file the printer cannot use; the
# list, a print file's detail popup and a folder. The home page's Print tab is at (72,96), its USB
# button at (358,395); rows are 145 px apart from y 285.
stick_file() {   # stick_file NAME [MTIME]
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/vendor/udisk_sda1/$1" >/dev/null
  touch -d "@${2:-1767225600}" "$ROOT/vendor/udisk_sda1/$1"
}
mkdir -p "$ROOT/vendor/udisk_sda1/models" "$ROOT/dev"
printf '%s\n' "layers 20" "lines 400" "rect 1000 50 9000 350 255" \
  "circle 12000 200 150 180 1 20" >"$ROOT/part.txt"
touch -d @1767225000 "$ROOT/vendor/udisk_sda1/models"
stick_file Benchy_plate_0.05mm.vxm 1767225601
stick_file "Articulated_dragon_with_a_very_long_name_v2.vxm" 1767225602
stick_file "花瓶_测试模型.vxm" 1767225603
stick_file models/ring.vxm 1767225604
printf 'x' >"$ROOT/vendor/udisk_sda1/timelapse_20260101.mp4"
touch -d @1767225605 "$ROOT/vendor/udisk_sda1/timelapse_20260101.mp4"
printf 'x' >"$ROOT/vendor/udisk_sda1/fpga_gray_mask.bin"
touch -d @1767225606 "$ROOT/vendor/udisk_sda1/fpga_gray_mask.bin"
printf 'x' >"$ROOT/vendor/udisk_sda1/notes.txt"
touch -d @1767225607 "$ROOT/vendor/udisk_sda1/notes.txt"
: >"$ROOT/dev/sda1"
expect_log files_home_usb '\[ usb status \] SET eUSB_ON, dev:sda1'
shot files_home_usb
tap 72 96              # the Print tab
tap 358 395            # USB
expect_screen files_usb file
expect_log files_usb 'u盘插入 : udisk_sda1'
expect_log files_usb '文件数量:7'
shot files_usb
tap 700 430            # the row below the folder
expect_log files_usb_detail '打印文件 : '
shot files_usb_detail
tap 72 630
drag_to_end files_usb_bottom up
shot files_usb_bottom
drag_to_end files_usb_folder down
tap 700 285            # the folder, the first row
expect_log files_usb_folder '跳转 : .*/models$'
expect_log files_usb_folder '文件数量:1'
shot files_usb_folder
