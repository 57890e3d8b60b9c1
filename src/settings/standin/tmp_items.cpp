// Stand-in: removed at merge
#include "settings/factory_test.h"

lv_group_t *factory_test_group;
