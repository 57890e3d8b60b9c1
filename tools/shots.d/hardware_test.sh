# The hardware-testing screen: as it opens, with the service rows shown by the hidden gesture
# (seven taps on the side bar's icon) and scrolled to them, then the camera test's preview of
# the simulated camera, turned upright.
tap 72 448             # the Settings tab
settle 0.6
tap 705 529            # Hardware Testing
settle 1.5
shot hw_test
for _ in 1 2 3 4 5 6 7; do
  tap 72 96            # the side bar's icon
done
settle 0.6
swipe 700 650 700 200 600
settle 1
shot hw_test_service_rows
swipe 700 200 700 650 600
settle 1
tap 700 820            # out of reach: the list is back at its top
tap 700 600            # Camera Test (the fifth row, second on the scrolled list's bottom)
settle 3
shot hw_camera_test
tap 72 630             # its back button
settle 1
