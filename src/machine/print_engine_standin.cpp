#include "machine/print_engine_standin.h"

std::atomic<int> G_EnumZVQDLPPrintPrintStatus{IDLE};

void Reader_init_all() {}
void standby_showing_create() {}
void timer_create_standby() {}
void standby_showing_delete() {}
