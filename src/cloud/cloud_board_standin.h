// Cloud calls the board replies make, as stand-ins until the cloud client lands: they keep the
// print state and flag word the client would report, and log.
#pragma once
#include <atomic>
#include <cstdint>

struct timelapse_ctx;
extern timelapse_ctx *timelapse;  // null: no recording open

void drel_ota_set_print_state(int state);
void drel_ota_set_flag(uint32_t set_mask, uint32_t clear_mask);
int drel_ota_mark_cancel(int arg);
void drel_ota_send_printer_error(int state, const char *code);
void timelapse_update(timelapse_ctx *recorder, int layer);
// The stand-in's cloud print state and flag word.
int drel_ota_print_state();
uint32_t drel_ota_flags();
