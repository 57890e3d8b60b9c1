# The printing screen's animations, two frames each: the breathing texts of the stir and preheat
# overlays (half a breath apart), and the progress bar growing to a new value.
walk_config() {
  config "cfg_version=1"
  print_at_start 60
  config "vat_stir=1"
  config "heater=1"
  config "preheat=1"
  config "work_temp=30"
}

# The stir overlay covers the preheat's while both run: full, then faded half a breath later.
wait_log "\[ stir \] 开始:" 20
shot anim_stir_1
settle 0.5
shot anim_stir_2
wait_log "\[ stir \] 结束" 60
settle 0.5
shot anim_preheat_1
settle 1.0
shot anim_preheat_2
tap 640 518            # Skip the preheat: the print starts
wait_log "\[ prepare \] preheat 完成" 10
wait_log "層同步信號，當前層為8" 60
# Two frames of the bar while it grows after a layer.
settle 0.2
shot anim_progress_1
settle 0.3
shot anim_progress_2
