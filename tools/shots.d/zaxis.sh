# The Z-axis screen, its homing overlay and Z-offset dialog, every page of the manual levelling
# wizard (the pressure page with all three colours), and the levelling check's pages with a bad
# and a good result.
next_right() { tap 861 593; }
next_mid() { tap 640 593; }
box_yes() { tap 860 518; }

# Z-axis screen.
tap 72 271             # the Tools tab
settle 0.6
tap 358 266
settle 1.5
shot zaxis
sim_control "home-ms=4000"
tap 938 567
shot zaxis_homing
settle 4.5
shot zaxis_offset
tap 420 542 # Cancel
settle 1
sim_control "home-ms=300"

# The levelling check, not level, from the Z-axis screen.
sim_control "leveling-ms=5000"
sim_control "detect=1,0,1,1"
tap 938 281
settle 1.2
shot check_1_start
next_right
shot check_2_lock
next_right
shot check_3_paper
next_right
shot check_4_lowering
settle 2.5
shot check_5_detecting
settle 4
shot check_6_result_bad
tap 422 593 # Done (left of the manual-levelling button)
settle 1.5

# Again, level.
sim_control "detect=1,1,1,1"
tap 938 281
settle 1.2
next_right
next_right
next_right
settle 7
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
shot wizard_00
next_right
shot wizard_01
next_right
shot wizard_02
next_right
shot wizard_03
next_right
shot wizard_04
settle 4
next_right
shot wizard_05
sim_control "home-ms=4000"
next_right
settle 0.5
shot wizard_06
settle 4
shot wizard_07
sim_control "home-ms=300"
next_mid
settle 1.5
shot wizard_08_fine
sim_control "pressure=1150,1950,1500,1500"
settle 1.5
shot wizard_08_mixed
sim_control "pressure=1500,1500,1500,1500"
settle 3.5
next_right
shot wizard_09
next_right
shot wizard_10
next_right
shot wizard_10_torque
box_yes
settle 1
shot wizard_11
settle 4.5
shot wizard_12
tap 419 593 # Z-Offset
settle 1
shot wizard_12_zoffset
