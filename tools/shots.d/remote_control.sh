# The remote control screen as the printer shows it with the local cloud running (its device
# QR code carries the cloud module's binding text), bound by the phone app, and the social media
# page. The other boxes and the first-use page are drawn by tests/cloud/cloud_screens_pictures_test.cpp
# (GLINT_SHOT_DIR=DIR GLINT_SHOT_LANGS="en zh-CN").
tap 72 448             # the Settings tab
settle 0.6
tap 1052 266           # Remote Control
settle 1.5
expect_screen remote_control remote_control
shot remote_control
# The phone app binds the printer through the local cloud.
for _ in $(seq 50); do grep -q "mqtt_login. ret = 0." "$ROOT/tmp/logs/app.log" && break; sleep 0.2; done
"$bin/glint-phone" "$ROOT/../cloud" bind "Alexandra Konstantinopoulou Printfarm" --wait 1 >/dev/null
expect_box remote_control_bind_success 10
settle 1.5
shot remote_control_bind_success
box_tap middle         # OK
settle 1
shot remote_control_bound
tap 72 630             # back
settle 1
expect_screen home_bound_user mainpage
shot home_bound_user   # the top bar names the bound user after its picture
tap 72 624             # the Info tab
settle 0.6
tap 1052 266           # Social Media
settle 1.5
expect_screen social_media social_media
shot social_media
