# The printing screen when the board stops answering: the pausing box while the pause is not
# acknowledged, then the board error the silence ends in. Side-bar button: pause (72,272).
walk_config() {
  print_at_start 600
}

settle 8
expect_screen printing_pausing_unanswered printing
sim_control silent
tap 72 272             # pause
expect_box printing_pausing_unanswered
box_tap right          # its confirmation
expect_log printing_pausing_unanswered '-> PAUSEING\(4\)'
settle 2
shot printing_pausing_unanswered
settle 40
shot printing_board_error
