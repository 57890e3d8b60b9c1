# The printing screen when the board stops answering: the pausing box while the pause is not
# acknowledged, then the board error the silence ends in. Side-bar button: pause (72,272).
walk_config() {
  print_at_start 600
}

expect_screen printing_pausing_unanswered printing 60
expect_log printing_pausing_unanswered '-> PRINTING\(3\)' 120
expect_log printing_pausing_unanswered '層同步信號，當前層為2' 120
sim_control silent
tap 72 272             # pause
expect_box printing_pausing_unanswered
box_tap right          # its confirmation
expect_log printing_pausing_unanswered '-> PAUSEING\(4\)'
shot_moving printing_pausing_unanswered
# The silent board's lost heartbeat (15 s) or the pause's unanswered resends end in the board
# error box, and the print stops.
expect_log printing_board_error "\\[ MESSAGE_BOX \\] 建立 slot .*title=\\[$(phrase mcu_error)\\]" 120
shot printing_board_error
