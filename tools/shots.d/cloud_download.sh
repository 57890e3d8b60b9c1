# The cloud firmware download overlay. The cloud (the one ./dev run starts) offers a package, so
# the start-up check pops its offer: Ignore, then the home page's Info tab, System Update and
# Online Update start the download (served throttled over about 20 s, so the bar is caught
# moving); then Cancel, which takes the overlay down without a box.
walk_config() {
  export GLINT_CLOUD_OFFER_UPDATE=1
}
expect_box cloud_download_offer 60  # the start-up check finds the cloud's package and offers it
shot cloud_download_offer
box_tap left           # Ignore
tap 72 624             # the Info tab
tap 358 529            # System Update
expect_screen cloud_download system_update
tap 952 436            # Online Update: the download starts
expect_log cloud_download '\[ OTA \] download at [1-9][0-9]? %' 60
shot_moving cloud_download
! grep -aq '\[ download success \]' "$(app_log)" ||
  fail cloud_download "the download was over before the picture"
tap 640 546            # Cancel
expect_log cloud_download_cancelled '\[ OTA \] download cancel requested'
expect_log cloud_download_cancelled '\[ download failed \]'
shot cloud_download_cancelled
