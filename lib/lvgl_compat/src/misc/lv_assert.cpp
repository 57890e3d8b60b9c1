// The assertion handler: one installed function, read when an assertion fails (on any thread).
#include "lv_assert.h"

#include <atomic>
#include <cstdlib>

#include "lv_log_internal.h"

namespace {
std::atomic<lv_assert_handler_cb_t> g_handler{nullptr};
}

extern "C" void lv_assert_handler_set(lv_assert_handler_cb_t cb) {
    g_handler = cb;
}

extern "C" void lv_assert_handler_run(void) {
    if (lv_assert_handler_cb_t cb = g_handler.load()) cb();
    std::abort();
}

extern "C" void lv_assert_failed(const char *expr, const char *msg, const char *file, int line) {
    lvc::log_warn("asserted at expression: %s (%s) %s:%d\n", expr, msg ? msg : "", file, line);
    LV_ASSERT_HANDLER
}
