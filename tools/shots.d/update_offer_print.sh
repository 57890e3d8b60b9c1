# The start-up's update offer, then a print the phone app starts: an update waits for the
# print's end, so the offer goes with the print's screen and the home page after the print
# offers it again.
walk_config() {
  export GLINT_CLOUD_OFFER_UPDATE=1
  config "file_check=0"
  config "vat_stir=0"
  config "heater=0"
  mkdir -p "$ROOT/mnt/path"
  printf '%s\n' "layers 40" "lines 400" "bottom_layers 2" "exposure 1" "bottom_exposure 2" \
    "rect 1000 50 9000 350 255" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/part.vxm" >/dev/null
}
expect_box update_offer_before_print 60  # the start-up check finds the cloud's package
# The phone reaches the printer once it has logged in to the broker, before or after the offer.
for _ in $(seq 300); do
  grep -aq 'mqtt_login\. ret = 0\.' "$(app_log)" && break
  sleep 0.2
done
grep -aq 'mqtt_login\. ret = 0\.' "$(app_log)" ||
  fail update_offer_before_print "the printer did not log in to the cloud"
shot update_offer_before_print
"$bin/glint-phone" "$ROOT-cloud" print part.vxm --wait 1 >/dev/null
expect_log update_offer_print '\[ print \] start from the cloud accepted' 60
expect_screen update_offer_print printing 60
expect_log update_offer_print '\[ MESSAGE_BOX \] slot [0-4] closes: its screen [0-9]+ was left'
expect_log update_offer_print '層同步信號，當前層為2' 120
shot update_offer_print
expect_log update_offer_after_print '\[ dripping \] countdown shown' 300
box_tap middle         # Skip on the dripping countdown
expect_log update_offer_after_print '\[ dripping \] countdown skipped'
tap 1013 607           # OK of the completion page
expect_screen update_offer_after_print mainpage
expect_log update_offer_after_print '\[ update \] offer shown \(ota\)' 60
shot update_offer_after_print
