# A print from the stick: the file is copied to local storage first (the busy overlay), then
# the print runs through the simulators.
walk_config() {
  config "file_check=1"
  config "vat_stir=0"
  config "heater=0"
  # A slow stick: the copy of the part's 24 chunks lasts about 25 s, so its overlay stands
  # long enough for the picture on a busy machine.
  export PRINTER_TEST_STICK_READ_MS=1000
}
mkdir -p "$ROOT/vendor/udisk_sda1" "$ROOT/dev"
printf '%s\n' "layers 400" "lines 400" "bottom_layers 2" "exposure 1" "bottom_exposure 2" \
  "rect 1000 50 9000 350 255" "circle 12000 200 150 180 3 10" >"$ROOT/part.txt"
"$bin/vxmgen" "$ROOT/part.txt" "$ROOT/vendor/udisk_sda1/Stick_part.vxm" >/dev/null
: >"$ROOT/dev/sda1"
expect_log files_print_home '\[ usb status \] SET eUSB_ON, dev:sda1'
# The home page's USB button takes a tap once its second of "Loading…" is over and it stands
# still, as in the stick list's walk. The home page looks at the stick on its own, before or
# after the USB thread has (on a busy machine seconds apart): its line is looked for from the
# log's start.
log_seen=0
expect_log files_print_home 'u盘插入: dev'
shot files_print_home
tap 72 96              # the Print tab
tap 358 395            # USB
expect_screen files_print_detail file
expect_log files_print_detail 'u盘插入 : udisk_sda1'
expect_log files_print_detail '文件数量:1'
tap 700 285            # the file
expect_log files_print_detail '打印文件 : .* name: Stick_part\.vxm'
shot files_print_detail
tap 929 532            # Print
expect_log files_print_copying '\[ print_prepare \] copy to local storage'
shot_moving files_print_copying
# The picture is of the copy only if the copy had not ended yet.
! grep -aq '复制完成' "$(app_log)" || fail files_print_copying "the copy was over before the picture"
expect_log files_print_printing '复制完成' 120
expect_screen files_print_printing printing
expect_log files_print_printing '層同步信號，當前層為2' 120
shot files_print_printing
