// The bound cloud user's name, as a stand-in until the cloud client lands.
#pragma once

// The cloud client's "mqtt_user" option, or null while there is no cloud client object.
const char *drel_ota_get_mqtt_user();
