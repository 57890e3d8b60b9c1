# A start refused while the light calibration of a service stick runs: it has no screen, so the
# box says what runs and that it ends by itself. The command line's print comes 40 s after the
# start, while the calibration's two-minute exposure runs.
walk_config() {
  print_at_start 5
  export PRINTER_TEST_PRINT_DELAY_MS=40000
}
mkdir -p "$ROOT/vendor/udisk_sda1" "$ROOT/dev"
head -c 4096 /dev/zero >"$ROOT/vendor/udisk_sda1/Q9XVorn_GrayAdjustFlie.bin"
printf '%s\n' "grayUpdateTime:1" "exposureTime:120" \
  >"$ROOT/vendor/udisk_sda1/Q9XVorn_EnergyCalibrateFlie.txt"
: >"$ROOT/dev/sda1"
expect_log busy_light_calibration '\[ owner \] light test takes the hardware' 60
expect_log busy_light_calibration 'exposureTime: 120' 60
expect_log busy_light_calibration '\[ print \] start from the command line refused' 90
expect_box busy_light_calibration
shot busy_light_calibration
box_tap middle         # OK
