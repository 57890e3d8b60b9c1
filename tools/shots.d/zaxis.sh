# The Z-axis screen, its homing overlay and Z-offset dialog, every page of the manual levelling
# wizard (the pressure page with all three colours), and the levelling check's pages with a bad
# and a good result.
next_right() { tap 861 593; }
next_mid() { tap 640 593; }
box_yes() { box_tap right; }
check_page() { expect_log "$1" "\\[ smart_leveling_next_event_cb \\] page = $2\$"; }
wizard_page() { expect_log "$1" "\\[ leveling index \\] $2\$" "${3:-5}"; }

# Z-axis screen.
tap 72 271             # the Tools tab
settle 0.6
tap 358 266
settle 1.5
expect_screen zaxis control
shot zaxis
sim_control "home-ms=4000"
tap 938 567            # Z-Offset: homes first
expect_log zaxis_homing '\[ mcu \] 归零 AxisReset'
shot zaxis_homing
expect_log zaxis_offset '\[ mcu \] 归零完成' 10
settle 0.5
shot zaxis_offset
tap 420 542 # Cancel
settle 1
sim_control "home-ms=300"

# The levelling check, not level, from the Z-axis screen.
sim_control "leveling-ms=5000"
sim_control "detect=1,0,1,1"
tap 938 281
settle 1.2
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
shot check_4_lowering
settle 2.5
shot check_5_detecting
expect_log check_6_result_bad '\[ smart_leveling \] result not level' 10
settle 1
shot check_6_result_bad
tap 422 593 # Done (left of the manual-levelling button)
settle 1.5

# Again, level.
sim_control "detect=1,1,1,1"
tap 938 281
settle 1.2
expect_screen check_7_result_good level_detect
next_right
next_right
next_right
expect_log check_7_result_good '\[ smart_leveling \] result good' 12
settle 1
shot check_7_result_good
tap 640 593
settle 1.5
tap 72 630 # back to the home page
settle 1.5

# The manual levelling wizard.
sim_control "pressure=1500,1500,1500,1500"
sim_control "leveling-ms=4000"
tap 72 271             # the Tools tab
settle 0.6
tap 358 529
settle 1.5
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
settle 4
next_right
wizard_page wizard_05 5
shot wizard_05
sim_control "home-ms=4000"
next_right
wizard_page wizard_06 6
settle 0.5
shot wizard_06
wizard_page wizard_07 7 10
settle 0.5
shot wizard_07
sim_control "home-ms=300"
next_mid
wizard_page wizard_08_fine 8
settle 1.5
shot wizard_08_fine
sim_control "pressure=1150,1950,1500,1500"
settle 1.5
shot wizard_08_mixed
sim_control "pressure=1500,1500,1500,1500"
settle 3.5
next_right
wizard_page wizard_09 9
shot wizard_09
next_right
wizard_page wizard_10 10
shot wizard_10
next_right
expect_log wizard_10_torque '\[ MESSAGE_BOX \] 建立 slot'
shot wizard_10_torque
box_yes
wizard_page wizard_11 11
settle 1
shot wizard_11
wizard_page wizard_12 12 10
settle 0.5
shot wizard_12
tap 419 593 # Z-Offset
settle 1
shot wizard_12_zoffset
