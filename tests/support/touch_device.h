// The touch panel as the program has it, for tests of a headless toolkit: a FIFO at
// dev/input/event0 below a test root, read by the touch driver as the toolkit's pointer, and
// the writer end a test touches through. Header only: the driver is in the program's libraries.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "lib/touch_fifo.h"
#include "lvgl.h"
#include "platform/touch_input.h"
#include "support/temp_root.h"

struct TouchDevice {
    lv_indev_drv_t drv{};
    lv_indev_t *indev = nullptr;
    std::unique_ptr<TouchFifo> fifo;

    // Makes the FIFO below `root`, opens it in the driver and registers the pointer.
    void open(const TempRoot &root) { open(root.path()); }
    // The same below a device root given by its path (the in-process engine's).
    void open(const std::string &root) {
        std::filesystem::create_directories(root + "/dev/input");
        // A laid-out device root has its FIFO already.
        const std::string path = root + "/dev/input/event0";
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) {
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        }
        evdev_init();
        lv_indev_drv_init(&drv);
        drv.type = LV_INDEV_TYPE_POINTER;
        drv.read_cb = evdev_read;
        indev = lv_indev_drv_register(&drv);
        ASSERT_NE(indev, nullptr);
        fifo = std::make_unique<TouchFifo>(path);
    }
    // Unregisters the pointer, for a toolkit that outlives the test (the in-process engine's).
    void close() {
        if (indev) lv_indev_delete(indev);
        indev = nullptr;
        fifo.reset();
    }
};
