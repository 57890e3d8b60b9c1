# The LCD test screen in the first-use guide, reached as a fresh printer reaches it (language,
# name, Wi-Fi): the guide's introduction, its skip question and LCD step, the white and grid
# steps counting down, then the levelling check that carries the guide on.
walk_config() {
  config "first_use=1"
}
expect_log lcd_test_guide_intro '\[boot\].*language screen loaded'
tap 1175 615           # language: next
tap 1175 615           # name: next
settle 4               # the Wi-Fi scan
tap 1175 615           # Wi-Fi: next (no network joined)
settle 1.5
shot lcd_test_guide_intro
tap 407 587            # Skip
shot lcd_test_guide_skip
tap 420 518            # No
tap 873 587            # Next
shot lcd_test_guide_lcd_step
tap 640 587            # Next: the white step
settle 3
shot lcd_test_guide_white
settle 10              # the grid step
shot lcd_test_guide_grid
settle 25              # the black step, then the levelling check
shot lcd_test_guide_levelling
