# The history list (complete, error and cancelled prints, a stick print whose file is on the
# stick mounted now under another name, a print whose file is gone) and a row's popup. The
# home page's History button is at (967,114).
walk_config() {
  mkdir -p "$ROOT/mnt/path" "$ROOT/vendor/udisk_sdb1/parts" "$ROOT/dev"
  : >"$ROOT/dev/sdb1"
  printf '%s\n' "layers 20" "lines 400" "rect 1000 50 9000 350 255" >"$ROOT/part.txt"
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/mnt/path/Benchy_plate_0.05mm.vxm" >/dev/null
  "$bin/vxmgen" "$ROOT/part.txt" "$ROOT/vendor/udisk_sdb1/parts/Ring.vxm" >/dev/null
  sqlite3 "$ROOT/mnt/file_history.db" <<'SQL'
CREATE TABLE fileList(id INTEGER PRIMARY KEY,fileName TEXT NOT NULL,filePath TEXT NOT NULL,
  fileDate TEXT NOT NULL,fileTime TEXT NOT NULL,fileState INTEGER,md5 TEXT NOT NULL DEFAULT '',
  begin_time INTEGER NOT NULL DEFAULT 0,end_time INTEGER NOT NULL DEFAULT 0,
  already_layer INTEGER NOT NULL DEFAULT 0,error_reason INTEGER NOT NULL DEFAULT 0,
  timelapse_url TEXT NOT NULL DEFAULT '',slice_info TEXT NOT NULL DEFAULT '',
  thumbnail_path TEXT NOT NULL DEFAULT '',total_weight_g REAL NOT NULL DEFAULT 0,
  total_volume_ml REAL NOT NULL DEFAULT 0);
INSERT INTO fileList(fileName,filePath,fileDate,fileTime,fileState,begin_time,end_time) VALUES
 ('Old_part.vxm','/mnt/path/Old_part.vxm','2025/12/30','00:45:10',3,1767052800,1767055510),
 ('Ring.vxm','/vendor/udisk_sda1/parts/Ring.vxm','2026/01/02','01:12:40',1,1767312000,1767316360),
 ('Benchy_plate_0.05mm.vxm','/mnt/path/Benchy_plate_0.05mm.vxm','2026/01/03','02:03:04',2,1767398400,1767405784);
SQL
}
expect_log files_history '\[ usb status \] SET eUSB_ON, dev:sdb1'
tap 72 96              # the Print tab
tap 1052 395           # History
expect_screen files_history file
expect_log files_history '找到 3 条记录'
shot files_history
tap 700 285            # the newest row
expect_log files_history_detail '打印文件 : path: /mnt/path/Benchy_plate_0\.05mm\.vxm'
expect_log files_history_detail '\[history\] '
shot files_history_detail
