// Thumbnails under "/mnt/thumbnails": the history row's picture encoded from the loaded file's
// preview `argbb`, the cloud's pictures decoded from a print file's stored preview, and the
// removal of a deleted row's picture. PNG through libpng, which needs no UI lock: only the copy
// of `argbb` is taken under `mutex`. Files are written to a temporary name in the folder,
// synced and renamed, so a power cut leaves the old picture or the new one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

enum vxm_thumb_size_t { VXM_THUMB_116 = 0, VXM_THUMB_290 = 1 };

constexpr int THUMB_WIDTH = 395, THUMB_HEIGHT = 300;
// Free bytes of /mnt below which no picture is written.
constexpr uint64_t THUMB_MIN_FREE_BYTES = 1048576;

// The free-space reader (storage_read unless a test installs another).
extern int (*thumbnail_storage_read)(const char *mnt_path, uint64_t *total, uint64_t *used,
                                     uint64_t *avail);

// The history picture of row `db_id`: also copies the loaded file's resin weight and volume
// into `his_file`, and on success its relative path into `his_file.thumbnail_path`. 0 or -1.
// Any thread; takes `mutex` only while it copies the preview.
int thumbnail_save(int db_id);
// A PNG of the stored 116 or 290 pixel preview of a print file (logical paths); missing
// pixels of a short file are black. 0 or -1. Any thread.
int thumbnail_generate_from_vxm(const char *vxm_path, const char *out_png, vxm_thumb_size_t size);
// Removes the picture at `rel` below /mnt. Only "thumbnails/" followed by one plain name is
// accepted; a symlink is removed, never followed. A missing file is no error.
void thumbnail_unlink_relative(const char *rel);

// The preview as BGRA bytes, THUMB_WIDTH x THUMB_HEIGHT.
struct ThumbnailPixels {
    uint8_t bgra[THUMB_WIDTH * THUMB_HEIGHT * 4];
};
// A copy of `argbb`; the caller holds `mutex` (the preview's writers hold it too). Null when
// memory runs out.
std::unique_ptr<ThumbnailPixels> thumbnail_copy_preview();
// `thumbnail_save` from a copy taken earlier.
int thumbnail_save_pixels(int db_id, const ThumbnailPixels *px);
// The picture of row `db_id` from a copy taken earlier, `his_file` left alone (a row written
// after its print); its path relative to /mnt into `rel` ("" on failure). 0 or -1.
int thumbnail_write_pixels(int db_id, const ThumbnailPixels *px, char *rel, size_t size);
// Removes every row picture ("thumb_<id>.png") of the folder, nothing else: the pictures of a
// history database that was set aside. The number removed.
int thumbnail_remove_history_pictures();
