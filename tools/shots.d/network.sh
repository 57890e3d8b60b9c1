# The network screen: Wi-Fi list, password page, connecting, "Connection Failed", the LAN page's
# information and static views.
walk_config() {
  config "wifi_ssid=glint-lab"
}
# A default route on the cable interface and two name servers, so the LAN page has its facts.
mkdir -p "$ROOT/proc/net" "$ROOT/etc"
printf 'Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n' \
  >"$ROOT/proc/net/route"
printf 'lo\t00000000\t0100007F\t0003\t0\t0\t0\t00000000\t0\t0\t0\n' >>"$ROOT/proc/net/route"
printf 'nameserver 114.114.114.114\nnameserver 8.8.8.8\n' >"$ROOT/etc/resolv.conf"

tap 72 448             # the Settings tab
tap 705 266            # Network
expect_screen network_wifi_list wifi
expect_log network_wifi_list '\[ wifi \] iwlist scan done' 60
expect_log network_wifi_list '\[ wifi \] list shown: '
shot network_wifi_list
tap 700 520            # the second row: a secured network
shot network_password
tap 72 630             # back to the list
sim_control wifi-reject
# The open network, whole in the list's window first (a tap on a row cut by the edge scrolls it
# into view): straight to connecting.
tap_row network_connecting "Workshop Guest" 300 690
expect_log network_connecting '\[ wifi \] add network: ssid=Workshop Guest'
shot_moving network_connecting
expect_box network_connection_failed 90
shot network_connection_failed
box_tap middle         # OK
sim_control wifi-reject=0
tap 973 222            # LAN tab
shot network_lan_information
tap 950 105            # Static IP
expect_log network_lan_static '\[ lan  \] 设置静态 ip'
shot network_lan_static
