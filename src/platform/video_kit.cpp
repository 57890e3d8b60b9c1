// The null video kit: no peer-to-peer kit ships with this system, so every call fails with
// VK_ER_NOT_PRESENT after one log line saying so.
#include "platform/video_kit.h"

#include "base/log.h"

namespace {
// Supplies a kit whose function table can be called at any time without a null check, and keeps
// the pointer to the kit in use. Calls that return a result code go through absent(), the version
// calls return "none" and the void calls do nothing. video_kit_install swaps the pointer
// atomically.
std::atomic<bool> s_logged{false};
std::atomic<const video_kit *> s_kit{&video_kit_null};

int absent() {
    // exchange returns the previous value, so one caller alone sees false and logs, even when
    // several threads arrive together.
    if (!s_logged.exchange(true))
        log_printf_lvl(LOG_LEVEL_WARN, "[ STREAM ] no video kit on this system, live video off\n");
    return VK_ER_NOT_PRESENT;
}
const char *no_version() {
    return "none";
}
}  // namespace

// The entries are matched to the members of video_kit by position, so a member added there needs
// its entry at the same place here.
const video_kit video_kit_null = {
    "null",
    [](int, const char *, int, int, int) { return absent(); },
    [](const char *) { return absent(); },
    no_version,
    no_version,
    [] { return absent(); },
    [] {},
    [](int) { return absent(); },
    [](int) { return absent(); },
    [] {},
    [](const char *, const char *, const char *, const video_kit_device_callbacks *, void **) {
        return absent();
    },
    [](void *) {},
    [](int) { return absent(); },
    [] {},
    [](void *) { return absent(); },
    [](void *, const char *, const char *, int, std::atomic<uint32_t> *) { return absent(); },
    [](void *) { return absent(); },
    [](void *, int) { return absent(); },
    [](int, video_kit_session_info *) { return absent(); },
    [](int) {},
    [](const video_kit_av_config *, video_kit_av_answer *) { return absent(); },
    [](int, int) { return absent(); },
    [](int) {},
    [](int, const void *, int, const video_kit_frame_info *, int) { return absent(); },
};

const video_kit &video_kit_get() {
    return *s_kit.load();
}

void video_kit_install(const video_kit *kit) {
    // The pointer is stored, not the table, so an installed kit must outlive its use.
    s_kit.store(kit ? kit : &video_kit_null);
}

bool video_kit_present() {
    return s_kit.load() != &video_kit_null;
}
