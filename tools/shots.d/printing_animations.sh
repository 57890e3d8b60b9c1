# The printing screen's animations, two frames each: the breathing texts of the stir and preheat
# overlays (half a breath apart), and the progress bar growing to a new value.
walk_config() {
  config "cfg_version=1"
  print_at_start 60
  config "vat_stir=1"
  config "heater=1"
  config "preheat=1"
  config "work_temp=30"
  # The boards' slower pace: the stir's trips last about 45 s, time for its two frames on a busy
  # machine.
  RUN_ARGS+=(--report-ms 1000)
}

# The stir overlay covers the preheat's while both run: full, then faded half a breath later.
wait_log '\[ stir \] 开始:' 60
ui_taken anim_stir_1
shot_now anim_stir_1
settle 0.5
shot_now anim_stir_2
! grep -aq '\[ stir \] 结束' "$(app_log)" || fail anim_stir_2 "the stir was over before the picture"
wait_log '\[ stir \] 结束' 300
ui_taken anim_preheat_1
shot_now anim_preheat_1
settle 1.0
shot_now anim_preheat_2
! grep -aq '\[ prepare \] preheat 完成' "$(app_log)" ||
  fail anim_preheat_2 "the preheat was over before the picture"
tap 640 518            # Skip the preheat: the print starts
wait_log '\[ prepare \] preheat 完成' 30
wait_log '層同步信號，當前層為8' 300
# Two frames of the bar while it grows after a layer: the second one differs from the first.
shot_now anim_progress_1
for _ in $(seq 50); do
  shot_now anim_progress_2 >/dev/null
  cmp -s "$OUT/anim_progress_1.png" "$OUT/anim_progress_2.png" || break
  sleep 0.05
done
echo "shots: $LANG/anim_progress_2.png"
