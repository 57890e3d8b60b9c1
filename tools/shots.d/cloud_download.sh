# The cloud firmware download overlay. The cloud (the one ./dev run starts) offers a package, so
# the start-up check pops its offer: Ignore, then the home page's Info tab, System Update and
# Online Update start the download (served throttled, so the bar is caught moving); then
# Cancel, which takes the overlay down without a box.
walk_config() {
  export GLINT_CLOUD_OFFER_UPDATE=1
}
expect_box cloud_download_offer 10  # the start-up check finds the cloud's package and offers it
settle 1
shot cloud_download_offer
box_tap left           # Ignore
tap 72 624             # the Info tab
settle 0.6
tap 358 529            # System Update
settle 1
expect_screen cloud_download system_update
tap 952 436            # Online Update: the download starts
settle 2
shot cloud_download
tap 640 546            # Cancel
settle 1
shot cloud_download_cancelled
