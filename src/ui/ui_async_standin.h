// Older include of the cross-thread UI calls; they live in ui/ui_async.h now.
#pragma once
#include "ui/msgbox.h"
#include "ui/ui_async.h"
