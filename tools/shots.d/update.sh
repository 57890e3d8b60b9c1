# The System Update screen from the home page's Info tab: the screen without a
# stick, the insert-USB notice, the online button's notice; then a stick whose update folder
# holds a newer manifest and only a program file: the offer the check raises, the screen with
# the USB badge, the USB confirmation, and the updating overlay of the run it starts.
tap 72 624             # the Info tab
tap 358 529            # System Update
expect_screen update_screen system_update
shot update_screen
tap 482 436            # USB Update, no stick
expect_box update_insert_usb
shot update_insert_usb
box_tap middle         # OK
tap 952 436            # Online Update
expect_box update_online_notice
shot update_online_notice
box_tap middle         # OK
upd="$ROOT/vendor/udisk_sda1/Vexmora_Brenta_Zast_Q9X_Vorn"
mkdir -p "$upd" "$ROOT/dev"
printf 'lvgl_version = 99.0.0\n' >"$upd/version_manifest.ini"
printf '#!/bin/sh\nexit 0\n' >"$upd/glintpanel"
: >"$ROOT/dev/sda1"
expect_box update_offer 60  # the stick is seen, the check runs
expect_log update_offer '\[ update \] offer shown \(usb\)'
shot update_offer
box_tap left           # Ignore
shot update_badge
tap 482 436            # USB Update
expect_box update_confirm
shot update_confirm
box_tap right          # OK: the run starts
# The run installs the program and asks init for the restart; its overlay stands while the
# program waits for init (a simulated root's init never takes over: the screen comes back after
# 15 s).
expect_log update_updating '\[ owner \] update takes the hardware'
expect_log update_updating '\[ update \] update success' 60
expect_log update_updating '\[ reboot \] .*init' 20
shot update_updating
