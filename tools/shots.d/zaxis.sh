# The Z-axis screen, its homing overlay and Z-offset dialog, every page of the manual levelling
# wizard (the pressure page with all three colours), and the levelling check's pages with a bad
# and a good result.
next_right() { tap 861 593; }
next_mid() { tap 640 593; }
box_yes() { box_tap right; }
check_page() { expect_log "$1" "\\[ smart_leveling_next_event_cb \\] page = $2\$"; }
wizard_page() { expect_log "$1" "\\[ leveling index \\] $2\$" "${3:-20}"; }

# Z-axis screen.
tap 72 271             # the Tools tab
tap 358 266            # Z-Axis
expect_screen zaxis control
shot zaxis
sim_control "home-ms=30000"  # long enough to be pictured on a busy machine
tap 938 567            # Z-Offset: homes first
expect_log zaxis_homing '\[ mcu \] 归零 AxisReset'
shot_moving zaxis_homing
! grep -aq '\[ mcu \] 归零完成' "$(app_log)" ||
  fail zaxis_homing "the homing was over before the picture"
expect_log zaxis_offset '\[ mcu \] 归零完成' 90
expect_log zaxis_offset '\[ zaxis \] Z-offset dialog open'
shot zaxis_offset
tap 420 603            # Cancel
sim_control "home-ms=300"

# The levelling check, not level, from the Z-axis screen.
sim_control "leveling-ms=20000"  # the detection lasts long enough to be pictured
sim_control "detect-ms=20000"  # the carrier lowers long enough to be pictured
sim_control "detect=1,0,1,1"
tap 938 281
expect_screen check_1_start level_detect
shot check_1_start
next_right
check_page check_2_lock 1
shot check_2_lock
next_right
check_page check_3_paper 2
shot check_3_paper
next_right
check_page check_4_lowering 3
shot_moving check_4_lowering   # the carrier goes down
! grep -aq '\[ smart_leveling \] detecting' "$(app_log)" ||
  fail check_4_lowering "the detection had begun before the picture"
expect_log check_5_detecting '\[ smart_leveling \] detecting' 90
shot_moving check_5_detecting   # the LCD sweeps the plate
! grep -aq '\[ smart_leveling \] result' <(tail -c +$((log_seen + 1)) "$(app_log)") ||
  fail check_5_detecting "the detection was over before the picture"
expect_log check_6_result_bad '\[ smart_leveling \] result not level' 90
shot check_6_result_bad
tap 422 593            # Done (left of the manual-levelling button)
expect_screen check_7_result_good control

# Again, level.
sim_control "leveling-ms=5000"
sim_control "detect-ms=0"
sim_control "detect=1,1,1,1"
tap 938 281
expect_screen check_7_result_good level_detect
next_right
check_page check_7_result_good 1
next_right
check_page check_7_result_good 2
next_right
check_page check_7_result_good 3
expect_log check_7_result_good '\[ smart_leveling \] result good' 30
shot check_7_result_good
tap 640 593
expect_screen wizard_00 control
tap 72 630             # back to the home page
expect_screen wizard_00 mainpage

# The manual levelling wizard.
sim_control "pressure=1500,1500,1500,1500"
sim_control "leveling-ms=4000"
tap 72 271             # the Tools tab
tap 358 529            # Manual Leveling
expect_screen wizard_00 manual_leveling
shot wizard_00
next_right
wizard_page wizard_01 1
shot wizard_01
next_right
wizard_page wizard_02 2
shot wizard_02
next_right
wizard_page wizard_03 3
shot wizard_03
next_right
wizard_page wizard_04 4
shot wizard_04
expect_log wizard_05 '\[ leveling \] release shown: Next on'
next_right
wizard_page wizard_05 5
shot wizard_05
sim_control "home-ms=30000"
next_right
wizard_page wizard_06 6
shot_moving wizard_06           # the carrier goes down
wizard_page wizard_07 7 90
shot wizard_07
sim_control "home-ms=300"
next_mid
wizard_page wizard_08_fine 8
expect_log wizard_08_fine '\[ leveling \] pressure shown: 15 15 15 15'
shot wizard_08_fine
sim_control "pressure=1150,1950,1500,1500"
expect_log wizard_08_mixed '\[ leveling \] pressure shown: 11 19 15 15'
shot wizard_08_mixed
sim_control "pressure=1500,1500,1500,1500"
expect_log wizard_09 '\[ leveling \] pressure shown: 15 15 15 15'
expect_log wizard_09 '\[ leveling \] pressure fine: Next on'
next_right
wizard_page wizard_09 9
shot wizard_09
next_right
wizard_page wizard_10 10
shot wizard_10
next_right
expect_box wizard_10_torque
shot wizard_10_torque
box_yes
wizard_page wizard_11 11
shot wizard_11
wizard_page wizard_12 12 30
shot wizard_12
tap 419 593            # Z-Offset
shot wizard_12_zoffset
