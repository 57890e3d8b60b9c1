// The beeper script and PWM period file below the device root.
#include "platform/beeper_output.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/dev_path.h"
#include "base/log.h"
#include "platform/command.h"

namespace {
constexpr const char *kScript = "/customer/beep.sh";
constexpr const char *kPeriodFile = "/sys/class/pwm/pwmchip0/pwm1/period";
}  // namespace

void beeper_output_set_period(int period) {
    std::string path = dev_path(kPeriodFile);
    FILE *f = fopen(path.c_str(), "w");
    if (!f) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ beep ] cannot open %s\n", path.c_str());
        return;
    }
    if (fprintf(f, "%d", period) < 0 || fclose(f) != 0) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ beep ] write %d to %s failed\n", period, path.c_str());
        return;
    }
}

void beeper_output_sound(int beep_us) {
    std::vector<std::string> argv{"sh", dev_path(kScript)};
    if (beep_us > 0) argv.push_back(std::to_string(beep_us));
    CommandOptions opts;
    opts.wait = false;  // the script sounds in the background, as the beeper's pauses assume
    CommandResult r = command_run(argv, opts);
    if (r.status == -1)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ beep ] %s could not be started\n", kScript);
}
