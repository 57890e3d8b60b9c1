// Stand-in of the bound user's name (see the header): no cloud client object exists yet.
#include "cloud/cloud_user_standin.h"

#include "cloud/cloud_services.h"

const char *drel_ota_get_mqtt_user() {
    return nullptr;  // `vxm_ota` is always null until the cloud client lands
}
