/* The toolkit's assertions (LVGL's LV_ASSERT family). A failed one logs the expression and
   where it failed, then runs the assertion handler, which must not return: LVGL's
   LV_ASSERT_HANDLER. The handler is the program's, installed at start-up; without one, or when
   it returns, the process aborts. C-clean. */
#ifndef LV_ASSERT_H
#define LV_ASSERT_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*lv_assert_handler_cb_t)(void);

/* Installs `cb` as the assertion handler (NULL: none). Call before lv_init. */
void lv_assert_handler_set(lv_assert_handler_cb_t cb);
/* What LV_ASSERT_HANDLER runs: the installed handler, then abort. */
#ifdef __cplusplus
[[noreturn]]
#endif
void lv_assert_handler_run(void);
/* Logs a failed assertion, then runs the handler. */
#ifdef __cplusplus
[[noreturn]]
#endif
void lv_assert_failed(const char *expr, const char *msg, const char *file, int line);

#define LV_ASSERT_HANDLER lv_assert_handler_run();

#define LV_ASSERT_MSG(expr, msg)                                         \
    do {                                                                 \
        if (!(expr)) lv_assert_failed(#expr, (msg), __FILE__, __LINE__); \
    } while (0)
#define LV_ASSERT(expr) LV_ASSERT_MSG(expr, "")
#define LV_ASSERT_NULL(p) LV_ASSERT_MSG((p) != NULL, "NULL pointer")
#define LV_ASSERT_MALLOC(p) LV_ASSERT_MSG((p) != NULL, "Out of memory")

#ifdef __cplusplus
}
#endif
#endif
