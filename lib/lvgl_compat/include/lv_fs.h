/* File-system drivers: a letter ("S:") mapped to a driver's open, read, seek, tell, close. */
#ifndef LV_FS_H
#define LV_FS_H

#include "lv_core.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_FS_MAX_FN_LENGTH 64
#define LV_FS_MAX_PATH_LENGTH 256

/* Zero is the only success value, so callers can test for nonzero. The rest count up from 1 to 12,
   so a code added in the middle renumbers those after it. */
enum {
    LV_FS_RES_OK = 0,
    LV_FS_RES_HW_ERR,
    LV_FS_RES_FS_ERR,
    LV_FS_RES_NOT_EX,
    LV_FS_RES_FULL,
    LV_FS_RES_LOCKED,
    LV_FS_RES_DENIED,
    LV_FS_RES_BUSY,
    LV_FS_RES_TOUT,
    LV_FS_RES_NOT_IMP,
    LV_FS_RES_OUT_OF_MEM,
    LV_FS_RES_INV_PARAM,
    LV_FS_RES_UNKNOWN,
};
typedef uint8_t lv_fs_res_t;

/* Separate bits, so read and write combine as 0x01 | 0x02 = 0x03. C++ needs a cast back to the
   enum for that. */
typedef enum {
    LV_FS_MODE_WR = 0x01,
    LV_FS_MODE_RD = 0x02,
} lv_fs_mode_t;

typedef enum {
    LV_FS_SEEK_SET = 0x00,
    LV_FS_SEEK_CUR = 0x01,
    LV_FS_SEEK_END = 0x02,
} lv_fs_whence_t;

typedef struct _lv_fs_drv_t {
    char letter;
    uint16_t cache_size;
    bool (*ready_cb)(struct _lv_fs_drv_t *drv);
    /* Returns the driver's own handle, which comes back as file_p in the calls below. There is no
       result code here, so only the pointer itself can tell of a failure. */
    void *(*open_cb)(struct _lv_fs_drv_t *drv, const char *path, lv_fs_mode_t mode);
    lv_fs_res_t (*close_cb)(struct _lv_fs_drv_t *drv, void *file_p);
    /* The count goes out through br, apart from the result code, so a short read (40 of 100 bytes,
       say) need not be an error. */
    lv_fs_res_t (*read_cb)(struct _lv_fs_drv_t *drv, void *file_p, void *buf, uint32_t btr,
                           uint32_t *br);
    lv_fs_res_t (*write_cb)(struct _lv_fs_drv_t *drv, void *file_p, const void *buf, uint32_t btw,
                            uint32_t *bw);
    /* pos is unsigned: a step of -10 would arrive as 4294967286. */
    lv_fs_res_t (*seek_cb)(struct _lv_fs_drv_t *drv, void *file_p, uint32_t pos,
                           lv_fs_whence_t whence);
    lv_fs_res_t (*tell_cb)(struct _lv_fs_drv_t *drv, void *file_p, uint32_t *pos_p);
    void *(*dir_open_cb)(struct _lv_fs_drv_t *drv, const char *path);
    /* No buffer size is passed, so fn must have room for the longest name the driver writes. */
    lv_fs_res_t (*dir_read_cb)(struct _lv_fs_drv_t *drv, void *rddir_p, char *fn);
    lv_fs_res_t (*dir_close_cb)(struct _lv_fs_drv_t *drv, void *rddir_p);
    void *user_data;
} lv_fs_drv_t;

/* Pairs the driver's handle with its driver, so later calls need no letter. The driver must
   therefore outlive every file opened through it. */
typedef struct {
    void *file_d;
    lv_fs_drv_t *drv;
} lv_fs_file_t;

typedef struct {
    void *dir_d;
    lv_fs_drv_t *drv;
} lv_fs_dir_t;

void lv_fs_drv_init(lv_fs_drv_t *drv);
void lv_fs_drv_register(lv_fs_drv_t *drv);
lv_fs_drv_t *lv_fs_get_drv(char letter);
bool lv_fs_is_ready(char letter);
lv_fs_res_t lv_fs_open(lv_fs_file_t *file_p, const char *path, lv_fs_mode_t mode);
lv_fs_res_t lv_fs_close(lv_fs_file_t *file_p);
lv_fs_res_t lv_fs_read(lv_fs_file_t *file_p, void *buf, uint32_t btr, uint32_t *br);
lv_fs_res_t lv_fs_write(lv_fs_file_t *file_p, const void *buf, uint32_t btw, uint32_t *bw);
lv_fs_res_t lv_fs_seek(lv_fs_file_t *file_p, uint32_t pos, lv_fs_whence_t whence);
lv_fs_res_t lv_fs_tell(lv_fs_file_t *file_p, uint32_t *pos);
lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t *rddir_p, const char *path);
lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t *rddir_p, char *fn);
lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t *rddir_p);
char *lv_fs_get_letters(char *buf);
const char *lv_fs_get_ext(const char *fn);

/* The standard-I/O driver on letter 'S': paths below `root` (the device root; "" on the
   printer). Registered by lv_init with an empty root. */
void lv_fs_stdio_init(void);
/* With root "/tmp/dev", "S:/a.png" is looked up below /tmp/dev. */
void lv_fs_stdio_set_root(const char *root);

#ifdef __cplusplus
}
#endif
#endif
