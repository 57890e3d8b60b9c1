// Inside the toolkit core: one-line warnings to stderr with the toolkit's area tag.
#pragma once

namespace lvc {
[[gnu::format(printf, 1, 2)]] void log_warn(const char *fmt, ...);
}
