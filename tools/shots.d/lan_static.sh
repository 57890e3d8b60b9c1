# The LAN page's static form refused: a netmask that is no netmask (1.1.1.1) names its entry.
ones() {               # the served row is at the top: a 1 in each of its four boxes
  local x
  for x in 368 607 846 1085; do
    tap "$x" 387
    tap 564 503        # 1
  done
}
next_row() {           # the next row up above the number keyboard (its top at 414): a slow
  # drag on the served row of the rows' pitch (148 px) and the 10 px a drag moves before it
  # scrolls, held at its end: on a loaded machine the program reads the drag in bursts, and a
  # finger lifted while moving lets the list glide on past the row
  "$bin/glint-touch" --root "$ROOT" swipe 245 405 245 247 1500 400
  settle
}
tap 72 448             # the Settings tab
tap 705 266            # Network
expect_screen lan_static_form wifi
expect_log lan_static_form '\[ wifi \] iwlist scan done' 60
# The list and the LAN tab take taps once the scan's result is shown, a moment after the scan.
expect_log lan_static_form '\[ wifi \] list shown: '
tap 973 222            # LAN tab
tap 950 105            # Static IP
expect_log lan_static_form '\[ lan  \] 设置静态 ip'
shot lan_static_form
ones                   # address 1.1.1.1
next_row
ones                   # netmask 1.1.1.1
next_row
ones                   # gateway 1.1.1.1
shot lan_static_filled
tap 1175 570           # Enter: the form is stored, the keyboard closes
expect_log lan_static_bottom 'save_static_date_event_cb'
# Dragged between two boxes: a drag on a box of a list already at its end is a tap on it, which
# opens the keyboard again.
drag_to_end lan_static_bottom up 487
shot lan_static_bottom
tap 717 636            # Connect
expect_log lan_static_refused \
  '\[ lan  \] static netmask refused: 1\.1\.1\.1 \(ip 1\.1\.1\.1, mask 1\.1\.1\.1\)'
expect_box lan_static_refused
shot lan_static_refused
