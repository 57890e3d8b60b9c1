# The remote control screen as the printer shows it with the local cloud running (its device
# QR code carries the cloud module's binding text), bound by the phone app, and the social media
# page. The other boxes and the first-use page are drawn by tests/cloud/cloud_screens_pictures_test.cpp
# (GLINT_SHOT_DIR=DIR GLINT_SHOT_LANGS="en zh-CN").
expect_log remote_control 'mqtt_login\. ret = 0\.' 60
tap 72 448             # the Settings tab
tap 1052 266           # Remote Control
expect_screen remote_control remote_control
shot remote_control
# The phone app binds the printer through the local cloud.
"$bin/glint-phone" "$ROOT-cloud" bind "Alexandra Konstantinopoulou Printfarm" --wait 1 >/dev/null
expect_log remote_control_bind_success '\[MQTT\] bind success' 60
expect_box remote_control_bind_success
shot remote_control_bind_success
box_tap middle         # OK
shot remote_control_bound
tap 72 630             # back
expect_screen home_bound_user mainpage
shot home_bound_user   # the top bar names the bound user after its picture
tap 72 624             # the Info tab
tap 1052 266           # Social Media
expect_screen social_media social_media
expect_log social_media '\[ SOCIAL \] [0-9]+ tiles'
shot social_media
