# The first-start wizard: language page, naming page and its keyboard, the first-boot Wi-Fi
# layer.
walk_config() {
  config "first_use=1"
}
expect_log guide_language '\[boot\].*language screen loaded'
shot guide_language
tap 1175 615           # next
shot guide_naming
tap 640 254            # the name field
expect_log guide_naming_keyboard '\[ language \] name keyboard open'
shot guide_naming_keyboard
tap 1092 618           # Enter
tap 1175 615           # next: the Wi-Fi layer scans
expect_log guide_wifi '\[ wifi \] iwlist scan done'
shot guide_wifi
