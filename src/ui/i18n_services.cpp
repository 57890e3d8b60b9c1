// Stand-in phrase lookup (see the header). Stateless.
#include "ui/i18n_services.h"

const char *lv_i18n_get_text(const char *msg_id) {
    return msg_id;
}
