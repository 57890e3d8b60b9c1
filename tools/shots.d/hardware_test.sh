# The hardware-testing screen as it opens; the camera test's preview of the simulated camera,
# turned upright; the service rows shown by the hidden gesture (seven taps on the side bar's
# icon) and the factory panel opened from its row.
tap 72 448             # the Settings tab
settle 0.6
tap 705 529            # Hardware Testing
settle 1.5
shot hw_test
swipe 700 650 700 150 600
settle 1
shot hw_test_scrolled
tap 700 418            # Camera Test
settle 3
shot hw_camera_test
tap 72 630             # the camera test's back button
settle 1
for _ in 1 2 3 4 5 6 7; do
  tap 72 96 80         # the side bar's icon
done
settle 0.6
swipe 700 650 700 150 600
settle 0.6
swipe 700 650 700 150 600
settle 1
shot hw_test_service_rows
tap 700 620            # 产测 Factory Test, the last row
settle 1.5
shot hw_factory_panel
tap 72 630             # back closes the panel
settle 1
