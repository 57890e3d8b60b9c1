// The broker link: login over TLS (server certificate and host name verified against the CA
// file), the library thread (bind check, then the 50 ms service cycle that sends requested
// reports and one queued answer per cycle), publishing and the client's three callbacks. The
// client handle is used and destroyed only under the client lock; disconnecting happens outside
// it, so a callback that publishes never waits for the clean-up.
#include <MQTTClient.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "cloud/ota/ota.h"
#include "cloud/ota/ota_internal.h"
#include "cloud/ota/ota_messages.h"

namespace {
// At one queued answer per cycle this caps the answer rate near 20 a second: ten queued answers
// need about 500 ms to drain. It is also the idle wait after which the service loop looks at
// FLAGS_STOP again.
constexpr uint64_t kServiceCycleMs = 50;
constexpr uint64_t kBindRetryMs = 1000;

uint32_t flags_of(ota_ctx_t *ctx) {
    return ctx->flags.load();
}

// Takes the client away from the context and ends its session.
void client_release(ota_ctx_t *ctx) {
    // The handle stays in the context while the session closes, so a publisher may still find it
    // then; MQTTClient_isConnected tells it whether sending is possible. The pointer is cleared
    // under the lock before the destroy: whoever holds the lock sees either a live handle or null.
    // The service thread is the one caller, so two releases do not overlap.
    MQTTClient client;
    {
        std::lock_guard<std::mutex> lk(ctx->client_lock);
        client = ctx->client;
    }
    if (!client) return;
    std::string topic = ota_ctx_text(ctx, ctx->sub_topic);
    MQTTClient_unsubscribe(client, topic.c_str());
    MQTTClient_disconnect(client, 1000);
    {
        std::lock_guard<std::mutex> lk(ctx->client_lock);
        ctx->client = nullptr;
    }
    MQTTClient_destroy(&client);
}
}  // namespace

int ota_mqtt_is_connected(ota_ctx_t *ctx) {
    if (!ctx) return 0;
    // The lock keeps the handle from being destroyed between the null test and the library call.
    std::lock_guard<std::mutex> lk(ctx->client_lock);
    return ctx->client && MQTTClient_isConnected(ctx->client) ? 1 : 0;
}

int ota_mqtt_publish(ota_ctx_t *ctx, const char *text) {
    // Returns 0 once the client has taken the message, -1 without a live session, else the
    // library's code. The lock is held through the publish so that client_release cannot destroy
    // the handle meanwhile. The text stays the caller's.
    if (!ctx || !text) return -1;
    std::string topic = ota_ctx_text(ctx, ctx->pub_topic);
    std::lock_guard<std::mutex> lk(ctx->client_lock);
    if (!ctx->client || !MQTTClient_isConnected(ctx->client)) return -1;
    MQTTClient_message msg = MQTTClient_message_initializer;
    msg.payload = const_cast<char *>(text);
    msg.payloadlen = int(strlen(text));
    msg.qos = ctx->qos;
    msg.retained = 0;
    MQTTClient_deliveryToken token = 0;
    return MQTTClient_publishMessage(ctx->client, topic.c_str(), &msg, &token);
}

void ota_mqtt_queue(ota_ctx_t *ctx, char *text) {
    // The text must come from malloc: the service loop takes it out of the ring and ends it with
    // free().
    paq_enqueue(ctx ? &ctx->ack_ring : nullptr, text);
}

// Runs on a thread of the client library, and so do the events that ota_dispatch raises from here.
// Returning 1 tells the library that the message was taken, which leaves message and topic to be
// freed here; after a 0 it would deliver the message again.
int mqtt_msg_recv(void *context, char *topic, int topic_len, MQTTClient_message *message) {
    auto *ctx = static_cast<ota_ctx_t *>(context);
    int len = message ? message->payloadlen : 0;
    if (topic_len > 0)
        log_printf_lvl(LOG_LEVEL_INFO, "[MQTT] recv topic=%.*s (%d bytes)\n", topic_len, topic,
                       len);
    else
        log_printf_lvl(LOG_LEVEL_INFO, "[MQTT] recv topic=%s (%d bytes)\n",
                       topic ? topic : "(null)", len);
    // The view takes its length from payloadlen because an MQTT payload has no terminating NUL.
    if (message && message->payload) {
        std::string_view payload(static_cast<const char *>(message->payload), size_t(len));
        log_printf_lvl(LOG_LEVEL_TRACE, "[MQTT] recv payload: %s\n",
                       ota_json_for_log(payload).c_str());
        ota_dispatch(ctx, payload);
    }
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topic);
    return 1;
}

// Leaves the client alone: FLAGS_STOP makes the service thread leave its loop and release the
// handle. That loop can notice the same loss by itself, so EVENT_MQTT_DISCONNECT may be raised
// twice for one loss.
void mqtt_connect_lost(void *context, char *cause) {
    auto *ctx = static_cast<ota_ctx_t *>(context);
    log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT CONNECT LOST ] Connect Lost, cause: %s\n",
                   cause ? cause : "(null)");
    ota_raise(ctx, EVENT_MQTT_DISCONNECT);
    flags_update(&ctx->lock, ctx, FLAGS_STOP, 0);
}

void mqtt_msg_delivered(void * /*context*/, MQTTClient_deliveryToken token) {
    log_printf_lvl(LOG_LEVEL_TRACE, "[ mqtt_msg_delivered ] message delivered, token=%d \n", token);
}

// Returns 0 when connected or when a client is already held, -1 without a context, -2 while user,
// password, host or port is empty, 3 when the connect fails and the library's code when the create
// fails. The settings are copied under ctx->lock so that the connect, which may take 30 s, runs
// without it.
int mqtt_login(ota_ctx_t *ctx) {
    if (!ctx) return -1;
    std::string user, password, host, port, client_id, sn;
    {
        std::lock_guard<std::mutex> lk(ctx->lock);
        user = ctx->mqtt_username;
        password = ctx->mqtt_password;
        host = ctx->mqtt_ip;
        port = ctx->mqtt_port;
        client_id = ctx->client_id;
        sn = ctx->device_sn;
    }
    if (user.empty() || password.empty() || host.empty() || port.empty()) return -2;
    {
        std::lock_guard<std::mutex> lk(ctx->client_lock);
        if (ctx->client) return 0;
    }
    // The thread of the last session has released its client; reclaim it before a new one.
    if (ctx->thread.joinable()) ctx->thread.join();
    // FLAGS_STOP is cleared after the join: cleared earlier, the old thread could miss it and go
    // on serving; left set, the new thread would leave at once.
    flags_update(&ctx->lock, ctx, 0, FLAGS_STOP);

    char address[300];
    snprintf(address, sizeof address, "ssl://%s:%s", host.c_str(), port.c_str());
    // Both prefixes have 19 characters, so 44 characters of the serial number fit beside the NUL;
    // snprintf cuts a longer one.
    char sub[64], pub[64];
    snprintf(sub, sizeof sub, "/vexora/dev/server/%s", sn.c_str());
    snprintf(pub, sizeof pub, "/vexora/dev/client/%s", sn.c_str());
    ota_ctx_set_text(ctx, ctx->sub_topic, sizeof ctx->sub_topic, sub);
    ota_ctx_set_text(ctx, ctx->pub_topic, sizeof ctx->pub_topic, pub);

    MQTTClient client = nullptr;
    int rc = MQTTClient_create(&client, address, client_id.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                               nullptr);
    if (rc != MQTTCLIENT_SUCCESS) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MQTT ] create failed: %d\n", rc);
        return rc;
    }
    // The option structs just point into ca, user and password, so these locals have to live until
    // MQTTClient_connect returns.
    const std::string ca = ota_setting_ca_file();
    MQTTClient_SSLOptions ssl = MQTTClient_SSLOptions_initializer;
    ssl.trustStore = ca.c_str();
    ssl.enableServerCertAuth = 1;
    ssl.verify = 1;
    ssl.sslVersion = MQTT_SSL_VERSION_TLS_1_2;
    // Without this the system's default certificates would be accepted beside the CA file.
    ssl.disableDefaultTrustStore = 1;
    MQTTClient_connectOptions opts = MQTTClient_connectOptions_initializer;
    opts.keepAliveInterval = 60;
    opts.cleansession = 1;
    opts.reliable = 1;
    opts.connectTimeout = 30;
    opts.username = user.c_str();
    opts.password = password.c_str();
    opts.ssl = &ssl;
    // The library wants its callbacks set while the client is still disconnected.
    MQTTClient_setCallbacks(client, ctx, mqtt_connect_lost, mqtt_msg_recv, mqtt_msg_delivered);
    rc = MQTTClient_connect(client, &opts);
    if (rc != MQTTCLIENT_SUCCESS) {
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MQTT ] Connect failed: %d\n", rc);
        MQTTClient_destroy(&client);
        return 3;
    }
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] Connected.\n");
    {
        // Stored before EVENT_MQTT_CONNECT is raised, so that a handler of the event can already
        // publish.
        std::lock_guard<std::mutex> lk(ctx->client_lock);
        ctx->client = client;
    }
    ota_raise(ctx, EVENT_MQTT_CONNECT);
    // A refused subscription is logged and the session goes on, since publishing does not depend
    // on it. The thread that releases the handle starts after this call.
    rc = MQTTClient_subscribe(client, sub, 1);
    if (rc != MQTTCLIENT_SUCCESS)
        log_printf_lvl(LOG_LEVEL_ERROR, "[ MQTT ] subscribe %s failed: %d\n", sub, rc);
    ctx->thread = std::thread(ota_mqtt_thread, ctx);
    return 0;
}

void ota_mqtt_thread(ota_ctx_t *ctx) {
    thread_name_set("ota-mqtt");
    if (flags_of(ctx) & FLAGS_THREAD_RUNNING) return;
    flags_update(&ctx->lock, ctx, FLAGS_THREAD_RUNNING | FLAGS_MQTT_CHECKBIND, 0);
    bool failing = false;  // a check that repeats the last one's failure is told quietly
    // A successful check clears FLAGS_MQTT_CHECKBIND; FLAGS_STOP ends the wait for a device that
    // stays unbound.
    while ((flags_of(ctx) & FLAGS_MQTT_CHECKBIND) && !(flags_of(ctx) & FLAGS_STOP)) {
        int rc;
        {
            log_quiet_scope repeat(failing);
            rc = mqtt_http_checkBind(ctx);
        }
        failing = rc != 0;
        if (rc == 0)
            flags_update(&ctx->lock, ctx, 0, FLAGS_MQTT_CHECKBIND);
        else
            sleep_ms(kBindRetryMs);
    }
    if (!(flags_of(ctx) & FLAGS_STOP)) {
        log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] CheckBind finished\n");
        // Setting the three query flags here makes the first cycle send its reports without a
        // request from the cloud.
        flags_update(&ctx->lock, ctx,
                     FLAGS_MQTT_SERVING | FLAGS_MQTT_DEVINFO_QUERY | FLAGS_MQTT_BINDINFO_QUERY |
                         FLAGS_MQTT_PRINTERINFO_QUERY,
                     0);
        while (!(flags_of(ctx) & FLAGS_STOP)) {
            if (!ota_mqtt_is_connected(ctx)) {
                log_printf_lvl(LOG_LEVEL_WARN, "[ MQTT ] mqtt not connect yet! try again\n");
                ota_raise(ctx, EVENT_MQTT_DISCONNECT);
                break;
            }
            // The requests are taken from one snapshot. A flag is cleared before its report goes
            // out, so a request that arrives during the sending sets it again and is served in the
            // next cycle; clearing it afterwards would lose that request.
            uint32_t f = flags_of(ctx);
            if (f & FLAGS_MQTT_DEVINFO_QUERY) {
                log_printf_lvl(LOG_LEVEL_TRACE,
                               "[ MQTT ] FLAGS_MQTT_DEVINFO_QUERY flags : 0x%02x\n", f);
                flags_update(&ctx->lock, ctx, 0, FLAGS_MQTT_DEVINFO_QUERY);
                ota_mqtt_send_devinfo(ctx);
            }
            if (f & FLAGS_MQTT_BINDINFO_QUERY) {
                log_printf_lvl(LOG_LEVEL_TRACE,
                               "[ MQTT ] FLAGS_MQTT_BINDINFO_QUERY flags : 0x%02x\n", f);
                flags_update(&ctx->lock, ctx, 0, FLAGS_MQTT_BINDINFO_QUERY);
                ota_mqtt_send_bindinfo(ctx);
            }
            if (f & FLAGS_MQTT_PRINTERINFO_QUERY) {
                log_printf_lvl(LOG_LEVEL_TRACE,
                               "[ MQTT ] FLAGS_MQTT_PRINTERINFO_QUERY flags : 0x%02x\n", f);
                flags_update(&ctx->lock, ctx, 0, FLAGS_MQTT_PRINTERINFO_QUERY);
                ota_raise(ctx, EVENT_PRINTERINFO_QUERY);
            }
            // The flags are read afresh, so an answer queued during the reports above can leave in
            // this cycle. A text whose publish fails is logged and freed, not queued again.
            if (flags_of(ctx) & FLAGS_ACK_PENDING) {
                if (char *msg = paq_dequeue(&ctx->ack_ring)) {
                    int rc = ota_mqtt_publish(ctx, msg);
                    log_printf_lvl(LOG_LEVEL_TRACE, "[ MQTT ] pending ack publish rc=%d\n", rc);
                    free(msg);
                }
            }
            sleep_ms(kServiceCycleMs);
        }
    }
    // FLAGS_THREAD_RUNNING falls last, so it covers the whole time in which this thread may still
    // use the client.
    flags_update(&ctx->lock, ctx, 0, FLAGS_MQTT_SERVING);
    client_release(ctx);
    flags_update(&ctx->lock, ctx, 0, FLAGS_THREAD_RUNNING);
    log_printf_lvl(LOG_LEVEL_INFO, "[ MQTT ] thread exit\n");
}
