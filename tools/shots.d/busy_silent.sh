# A start refused while the main board answers nothing: after the board's own box, vat
# cleaning's Start is refused with a box that names the run that cannot start.
tap 72 271             # the Tools tab
tap 1052 266           # Vat Cleaning
expect_screen busy_silent vat_cleaning
sim_control mcu-silent
expect_log busy_silent "\\[ MESSAGE_BOX \\] 建立 slot .*title=\\[$(phrase mcu_error)\\]" 60
box_tap middle         # OK
tap 712 583            # Start
expect_log busy_silent '\[ owner \] vat cleaning refused: the main board does not answer' 20
expect_box busy_silent
shot busy_silent
box_tap middle         # OK
sim_control mcu-silent=0
