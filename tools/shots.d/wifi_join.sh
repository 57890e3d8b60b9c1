# Joining a secured Wi-Fi network on the network screen: a pass phrase too short to be one is
# refused on screen and changes nothing; the right one joins and is saved.
key() {                # taps the keys of the letter and digit layouts named
  local k
  for k in "$@"; do
    case "$k" in
      q) tap 238 353 ;; w) tap 344 353 ;; e) tap 450 353 ;; r) tap 556 353 ;; t) tap 662 353 ;;
      y) tap 768 353 ;; u) tap 874 353 ;; i) tap 980 353 ;; o) tap 1086 353 ;; p) tap 1192 353 ;;
      a) tap 280 455 ;; s) tap 389 455 ;; d) tap 497 455 ;; f) tap 605 455 ;; g) tap 714 455 ;;
      h) tap 822 455 ;; j) tap 931 455 ;; k) tap 1039 455 ;; l) tap 1148 455 ;;
      z) tap 394 557 ;; x) tap 501 557 ;; c) tap 607 557 ;; v) tap 714 557 ;; b) tap 821 557 ;;
      n) tap 928 557 ;; m) tap 1035 557 ;;
      1) tap 238 353 ;; 2) tap 344 353 ;; 3) tap 450 353 ;; 4) tap 556 353 ;; 0) tap 1192 353 ;;
      dash) tap 238 455 ;;
      mode) tap 263 659 ;;        # 123 / abc
      back) tap 1166 557 ;;
      enter) tap 1167 659 ;;
    esac
  done
}
tap 72 448             # the Settings tab
tap 705 266            # Network
expect_screen wifi_join_refused wifi
expect_log wifi_join_refused '\[ wifi \] iwlist scan done' 60
# The list and the LAN tab take taps once the scan's result is shown, a moment after the scan.
expect_log wifi_join_refused '\[ wifi \] list shown: '
tap 700 352            # the first row: glint-lab, secured
ui_taken wifi_join_refused  # its password page and keyboard are built before the keys
key a b c enter        # three characters: not a pass phrase
expect_log wifi_join_refused '\[ wifi \] typed pass phrase refused: 3 chars'
expect_box wifi_join_refused
shot wifi_join_refused
box_tap middle         # OK: the password page is still there, with what was typed
shot wifi_join_refused_closed
key back back back
key p r i n t e r mode dash mode l a b mode dash 2 0 2 4
shot wifi_join_typed
key enter
expect_log wifi_join_connecting '\[ wifi \] add network: ssid=glint-lab \(psk len=16\)' 30
expect_log wifi_join_connecting '\[ wifi \] connected: glint-lab' 60
shot wifi_join_connecting  # joined; the address is awaited
# The worker's address line, the screen's "connected" and the status's turn come in any order.
end=$((EPOCHSECONDS + 60))
until grep -aq '\[ wifi \] dhcp ok: ' "$(app_log)" &&
  grep -aq '\[ wifi status \] 0 -> 1' "$(app_log)"; do
  ((EPOCHSECONDS <= end)) || fail wifi_join_joined "no address, or the status did not turn"
  sleep 0.2
done
shot wifi_join_joined      # the address is in: the network is kept
