// Stand-in of the board link: opens the port to prove it is there and logs the commands the
// core would send; nothing is written to the boards yet.
#include "machine/board_link_standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "platform/dev_path.h"

std::atomic<bool> mcu_alive{false};
char mcu_version[32];
char heater_version[32];
int G_StartUpdateMCUFlag;
int G_StartUpdateHEATERFlag;
int heater_air_working;

namespace {
int g_uart_fd = -1;
}

void mcu_reset(int wait) { log_printf_lvl(LOG_LEVEL_INFO, "[ UART ] board reset requested (wait=%d)\n", wait); }

int UartContext_open_board_link() {
    std::string path = dev_path("/dev/ttyS1");
    g_uart_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (g_uart_fd < 0) {
        log_printf_lvl(LOG_LEVEL_WARN, "[ UART ] open %s failed: %s\n", path.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

void UartContext_Close() {
    if (g_uart_fd >= 0) close(g_uart_fd);
    g_uart_fd = -1;
}

void Read_Device_Record() { log_printf_lvl(LOG_LEVEL_DEBUG, "[ UART ] device record query\n"); }
void fan_en(int fan1, int light, int fan2) {
    log_printf_lvl(LOG_LEVEL_DEBUG, "[ UART ] fan_en %d %d %d\n", fan1, light, fan2);
}
void Read_Heat_Temperature() {}
void read_mcu_version() {}
void PresetLights(int preset) { log_printf_lvl(LOG_LEVEL_DEBUG, "[ UART ] preset lights %d\n", preset); }
void mcu_log_flush() {}
float resin_temperature() { return -30.0f; }
