// The LCD link's fault (see the header): the same ends as a board's error report.
#include "machine/print/lcd_link_fault.h"

#include <atomic>
#include <cstdint>

#include "base/log.h"
#include "core/print_state.h"
#include "core/ui_thread.h"
#include "machine/print/hardware_owner.h"
#include "machine/print/print_events.h"
#include "machine/print/print_record.h"
#include "machine/print/print_stop.h"
#include "platform/spi.h"

namespace {
std::atomic<uint64_t> s_acted{0};      // spi_timeouts() when it last acted
std::atomic<uint64_t> s_told_hang{0};  // spi_hangs() when the user was last told
}  // namespace

unsigned long long lcd_link_mark() {
    return spi_timeouts();
}

bool lcd_link_lost_since(unsigned long long mark) {
    if (spi_timeouts() == mark) return false;
    lcd_link_fault_raise();
    return true;
}

bool lcd_link_fault_raise() {
    const uint64_t now = spi_timeouts();
    uint64_t acted = s_acted.load();
    do {
        if (now <= acted) return false;
    } while (!s_acted.compare_exchange_weak(acted, now));
    // Told once a hang, and again for each start it ends: while the FPGA hangs every transfer
    // passes the limit (an idle version query too), and the user must not be asked over and over.
    const uint64_t hang = spi_hangs();
    const bool new_hang = s_told_hang.exchange(hang) != hang;
    pthread_mutex_lock(&mutex);
    const hw_holder_t ended = hw_owner_lcd_link_fault();
    const bool stopped = print_stop_request(ePRINT_ERROR, PRINT_CAUSE_LCD_LINK);
    if (new_hang || stopped || ended != HW_NONE)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ FPGA ] the LCD link does not answer: hardware fault\n");
    if (stopped) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ print ] stopped: the LCD link does not answer\n");
        print_events.drel_ota_mark_cancel(0);
        print_events.ui_async_status_bar_opa(76);
        print_events.ui_printing_set_status(4);
    }
    if (new_hang || stopped || ended != HW_NONE) print_events.lcd_link_error_box();
    ui_unlock();
    return true;
}
