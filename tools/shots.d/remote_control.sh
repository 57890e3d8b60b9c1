# The remote control screen as the printer shows it with the local cloud running (its device
# QR code carries the cloud module's binding text), and the social media page. The bound look,
# the boxes and the first-use page are drawn by tests/cloud/cloud_screens_pictures_test.cpp
# (GLINT_SHOT_DIR=DIR GLINT_SHOT_LANGS="en zh-CN").
tap 72 448             # the Settings tab
settle 0.6
tap 1052 266           # Remote Control
settle 1.5
shot remote_control
tap 72 630             # back
settle 1
tap 72 624             # the Info tab
settle 0.6
tap 1052 266           # Social Media
settle 1.5
shot social_media
