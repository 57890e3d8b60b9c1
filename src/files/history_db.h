// The print-history database "/mnt/file_history.db": its table, migration and queries.
#pragma once

// Opens or creates the database and brings its table up to date: 0, or -1 when it cannot be
// opened or the table cannot be created.
int init_sq_hisory();
