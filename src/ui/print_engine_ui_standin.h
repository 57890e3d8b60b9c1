// Older include of the UI services the print engine calls; they live in ui/ui_async.h and
// ui/ui_standin.h now.
#pragma once
#include "ui/ui_async.h"
#include "ui/ui_standin.h"
