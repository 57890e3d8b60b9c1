# A print whose FPGA stops answering: the transfer of the next layer passes the link's limit, the
# print ends as an error and the LCD's fault box stands over the home page it ended on.
walk_config() {
  print_at_start 600
}

expect_screen printing_lcd_fault printing 60
expect_log printing_lcd_fault '層同步信號，當前層為2' 120
sim_control fpga-freeze
expect_log printing_lcd_fault "\\[ MESSAGE_BOX \\] 建立 slot .*title=\\[$(phrase lcd_link_error)\\]" 120
expect_log printing_lcd_fault '-> STOPPED\(' 120
expect_screen printing_lcd_fault mainpage 60
shot printing_lcd_fault
sim_control fpga-freeze=0
