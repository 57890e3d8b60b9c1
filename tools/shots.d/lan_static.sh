# The LAN page's static form refused: a netmask that is no netmask (1.1.1.1) names its entry.
ones() {               # the served row is at the top: a 1 in each of its four boxes
  local x
  for x in 368 607 846 1085; do
    tap "$x" 362
    tap 564 503        # 1
  done
}
next_row() {           # the next row up above the number keyboard
  swipe 245 405 245 257
  settle 1
}
tap 72 448             # the Settings tab
settle 0.6
tap 705 266            # Network
settle 4               # the scan
expect_screen lan_static_form wifi
tap 973 222            # LAN tab
settle 2
tap 950 105            # Static IP
shot lan_static_form
ones                   # address 1.1.1.1
next_row
ones                   # netmask 1.1.1.1
next_row
ones                   # gateway 1.1.1.1
shot lan_static_filled
tap 1175 570           # Enter: the form is stored, the keyboard closes
swipe 700 650 700 280
swipe 700 650 700 280
settle 1
shot lan_static_bottom
tap 717 636            # Connect
shot lan_static_refused
