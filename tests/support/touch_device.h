// The touch panel as the program has it, for tests of a headless toolkit: a FIFO at
// dev/input/event0 below a test root, read by the touch driver as the toolkit's pointer, and
// the writer end a test touches through. Header only: the driver is in the program's libraries.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "lib/touch_fifo.h"
#include "lvgl.h"
#include "platform/touch_input.h"
#include "support/temp_root.h"

struct TouchDevice {
    lv_indev_drv_t drv{};
    std::unique_ptr<TouchFifo> fifo;

    // Makes the FIFO below `root`, opens it in the driver and registers the pointer.
    void open(const TempRoot &root) {
        root.mkdir("/dev/input");
        ASSERT_EQ(mkfifo(root.at("/dev/input/event0").c_str(), 0644), 0);
        evdev_init();
        lv_indev_drv_init(&drv);
        drv.type = LV_INDEV_TYPE_POINTER;
        drv.read_cb = evdev_read;
        ASSERT_NE(lv_indev_drv_register(&drv), nullptr);
        fifo = std::make_unique<TouchFifo>(root.at("/dev/input/event0"));
    }
};
