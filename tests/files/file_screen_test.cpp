// The file screen headless on a temporary root: the stick, local and history lists (49 rows
// and the cut row, remapped stick paths, missing files), navigation and Back, the selection
// mode, the stick's presence (the three-shot wait, a pulled stick) and the detail popups.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utils.h"  // G_ThreadExitFlag
#include "base/worker_threads.h"
#include "core/ui_thread.h"
#include "files/bounded_child.h"
#include "files/file_list.h"
#include "files/file_screen.h"
#include "files/file_list_text.h"  // history_state_phrase
#include "files/history_db.h"
#include "files/print_handoff.h"  // cont_file_updata
#include "files/usb_presence.h"
#include "machine/board/board_update.h"
#include "machine/print/print_reader.h"
#include "machine/print/print_status.h"
#include "platform/usb_stick.h"
#include "support/case_name.h"
#include "support/child_process.h"
#include "support/ui_fixture.h"
#include "ui/hardware_busy.h"
#include "ui/lv_i18n.h"
#include "ui/msgbox.h"
#include "ui/font_manager.h"
#include "ui/topbar.h"
#include "lib/devroot.h"
#include "lib/vxm_writer.h"

namespace {
// Runs the whole file screen on a temporary root, with sticks made of a device file and a mount
// folder. The screen keeps its widgets, rows and state in globals, so TearDown clears them by
// hand. A test lays out files, calls open with the kind of list, acts through click and run_ms,
// and reads the rows back with listed or has_text.
class FileScreen : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        root_.mkdir("/vendor");
        root_.mkdir("/dev");
        root_.mkdir("/mnt/path");
        // The printer's own fonts: rows and popups cut a text that does not fit, and the
        // toolkit's 48 px stand-in would cut what fits on the printer.
        root_.mkdir(FONT_DIR);
        devroot_link_fonts(root_.path());
        ASSERT_EQ(font_manager_init(), 0);
        usbdev_scan();  // forget the stick of an earlier test
        Reader_init(&G_Preview_Reader);
        // Registers the builder of the screen together with the pointer that holds its object;
        // ui_LoadScreen works with the id from then on.
        ui_screen_register(SCREEN_FILE, setup_scr_screen_File, &g_ui_file.screen_File);
        // The home screen comes first, so that leaving the file screen has a screen to return to.
        ui_LoadScreen(SCREEN_MAINPAGE, false, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(20);
    }
    void TearDown() override {
        UiFixture::TearDown();
        font_manager_deinit();  // once nothing draws with them any more
        // These globals point at widgets of the finished test. Left as they are, they would be
        // taken for live objects by the next one.
        g_ui_file = ui_file_t{};
        for (usb_fileList &row : usbList_array) row = usb_fileList{};
        usb_fileList_home = usb_option_panel = usb_del = usb_copy = usb_close = usb_option =
            Popup_object = nullptr;
        Popup_object_state = 0;
        // 1 means no rows, since index 0 is not a listed entry.
        usb_num = 1;
        file_usb_state = 1;
    }

    // A stick counts as present when both its node in /dev and its mount folder exist, so this
    // makes the two together.
    void stick(const std::string &dev) {
        root_.write("/dev/" + dev, "");
        root_.mkdir("/vendor/udisk_" + dev);
    }
    // Removes the device node and leaves the mount folder standing, so the screen has to notice
    // the missing device and cannot rely on the folder.
    void pull(const std::string &dev) { std::remove(root_.at("/dev/" + dev).c_str()); }
    // A file below the root with its modification time.
    void file(const std::string &path, time_t mtime, const std::string &content = "x") {
        root_.write(path, content);
        touch(path, mtime);
    }
    // The time holds until an entry is added to the folder, which moves it to the present. Where
    // the order of folders matters, nothing may be put into them after this call.
    void folder(const std::string &path, time_t mtime) {
        root_.mkdir(path);
        touch(path, mtime);
    }
    void touch(const std::string &path, time_t mtime) {
        struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimes(root_.at(path).c_str(), tv), 0) << path;
    }
    // The kind has to be set before the screen is loaded, because building the screen already
    // makes the list. The 50 ms after that let the change of screens proceed.
    void open(int kind) {
        usb_fileList_set_type(kind);
        ui_LoadScreen(SCREEN_FILE, true, LV_SCR_LOAD_ANIM_FADE_ON, 0, 0);
        run_ms(50);
    }
    static void click(lv_obj_t *obj) {
        // Rows are destroyed whenever a list is built again, so a stale pointer is caught here.
        // The ASSERT ends this helper but not the calling test.
        ASSERT_TRUE(obj && lv_obj_is_valid(obj));
        lv_event_send(obj, LV_EVENT_CLICKED, nullptr);
        // Gives the UI a moment for work that it does after the event itself, such as showing a
        // box or another list.
        run_ms(20);
    }
    // Begins at 1 because element 0 is no entry: its fileExit holds the folder that Back leads to.
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (int i = 1; i < usb_num; ++i) out.push_back(usbList_array[i].fileName);
        return out;
    }
    // Searches the tree below obj, itself included, for a label whose text is exactly equal. A
    // label cut into dots holds other text and is not found, so a hit also means that the text is
    // shown whole.
    static bool has_text(lv_obj_t *obj, const std::string &text) {
        if (!obj) return false;
        if (lv_obj_check_type(obj, &lv_label_class) && text == lv_label_get_text(obj)) return true;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); ++i)
            if (has_text(lv_obj_get_child(obj, int32_t(i)), text)) return true;
        return false;
    }
    // The same search as has_text, but it returns the label, for tests that need its position or
    // its parent.
    static lv_obj_t *label_with(lv_obj_t *obj, const std::string &text) {
        if (!obj) return nullptr;
        if (lv_obj_check_type(obj, &lv_label_class) && text == lv_label_get_text(obj)) return obj;
        for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); ++i)
            if (lv_obj_t *l = label_with(lv_obj_get_child(obj, int32_t(i)), text)) return l;
        return nullptr;
    }
    static bool hidden(lv_obj_t *o) { return lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN); }
    static bool disabled(lv_obj_t *o) { return lv_obj_has_state(o, LV_STATE_DISABLED); }
    // A dotted label's whole text (the dots replace its end while it is dotted).
    static std::string full_text(lv_obj_t *label) {
        // In dot mode LVGL writes the dots into the label's own buffer. Switching to wrap puts the
        // characters back; the text has to be copied before the old mode is set again, as that may
        // bring the dots back.
        lv_label_long_mode_t mode = lv_label_get_long_mode(label);
        lv_label_set_long_mode(label, LV_LABEL_LONG_WRAP);
        std::string text = lv_label_get_text(label);
        lv_label_set_long_mode(label, mode);
        return text;
    }
    // Returns the markup and not the drawn text, so a coloured last folder appears in it as
    // "#FF7C3F name#".
    static std::string path_label() { return full_text(g_ui_file.screen_File_label_file_path); }
    static bool cut_row_shown() {
        return has_text(usb_fileList_home, lv_i18n_get_text("file_list_cut"));
    }
    // Tells whether the panel that stands in place of a list is up; spinning separates the loading
    // state from "Empty". A caller that does not need that passes nullptr.
    static bool panel(bool *spinning) { return usb_loading_shown(spinning); }
};

TEST_F(FileScreen, TenFoldersAndFiftyFilesShowFoldersThenTheOldestFiles) {
    // The times fall as i rises, so dir9 is the oldest folder and comes first. The folders are all
    // newer than the files but still stand above them.
    for (int i = 0; i < 10; ++i) folder("/mnt/path/dir" + std::to_string(i), 5000 - i);
    for (int i = 0; i < 50; ++i) file("/mnt/path/f" + std::to_string(i) + ".vxm", 1000 + i);
    // With a time of 1 these two would head the list if they were not skipped, so the comparison
    // below would show it.
    file("/mnt/path/.hidden.vxm", 1);
    folder("/mnt/path/System Volume Information", 1);
    open(eUSB_local);

    std::vector<std::string> want;
    for (int i = 9; i >= 0; --i) want.push_back("dir" + std::to_string(i));
    // 49 rows minus 10 folders leave room for 39 files, f0 to f38. The eleven newest are left out,
    // and the cut row tells the user so.
    for (int i = 0; i < 39; ++i) want.push_back("f" + std::to_string(i) + ".vxm");
    EXPECT_EQ(listed(), want);
    EXPECT_TRUE(cut_row_shown());
    EXPECT_STREQ(usbList_array[1].fileTpye, lv_i18n_get_text("folder"));
    EXPECT_STREQ(usbList_array[11].fileTpye, "vxm");
    EXPECT_STREQ(usbList_array[11].filePath, "/mnt/path/f0.vxm");
    // An empty parent marks the root of the list, where Back leaves the screen instead of going
    // up.
    EXPECT_STREQ(usbList_array[0].fileExit, "");
    EXPECT_FALSE(disabled(usb_option));
    EXPECT_EQ(path_label(), lv_i18n_get_text("Local_Storage"));
}

TEST_F(FileScreen, FortyNineFoldersLeaveNoRoomForFiles) {
    for (int i = 0; i < 49; ++i) folder("/mnt/path/d" + std::to_string(i), 100 + i);
    // The file is older than every folder, so an order by time alone would list it first. Folders
    // fill the 49 rows before files are considered.
    file("/mnt/path/late.vxm", 1);
    open(eUSB_local);
    // 49 rows plus the unused element 0.
    EXPECT_EQ(usb_num, 50);
    for (int i = 1; i < usb_num; ++i)
        EXPECT_STREQ(usbList_array[i].fileTpye, lv_i18n_get_text("folder")) << i;
    EXPECT_TRUE(cut_row_shown());
}

TEST_F(FileScreen, FortyNineEntriesNeedNoCutRow) {
    // Exactly the number that fits: the hint about a cut list must appear with the 50th entry and
    // not before.
    for (int i = 0; i < 49; ++i) file("/mnt/path/f" + std::to_string(i) + ".vxm", 100 + i);
    open(eUSB_local);
    EXPECT_EQ(usb_num, 50);
    EXPECT_FALSE(cut_row_shown());
}

TEST_F(FileScreen, RowKindsGetTheirTagsAndOnlyUsableFilesAreClickable) {
    // The times 1 to 5 fix the order of the rows, so the two arrays below can be read by index.
    file("/mnt/path/a.vxm", 1);
    file("/mnt/path/fpga_gray.bin", 2);
    file("/mnt/path/timelapse_20260101_120000_7.mjpeg", 3);
    file("/mnt/path/notes.txt", 4);
    file("/mnt/path/README", 5);
    open(eUSB_local);
    ASSERT_EQ(listed(), (std::vector<std::string>{"a.vxm", "fpga_gray.bin",
                                                  "timelapse_20260101_120000_7.mjpeg", "notes.txt",
                                                  "README"}));
    const char *tags[] = {"vxm", "bin", "mjpeg", "txt", "word"};
    // The first three can be opened, written to the mask or uploaded; the last two have no use on
    // the printer, and their rows do not react outside the selection mode.
    const bool clickable[] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(usbList_array[i + 1].fileTpye, tags[i]);
        EXPECT_EQ(lv_obj_has_flag(usbList_array[i + 1].obj, LV_OBJ_FLAG_CLICKABLE), clickable[i])
            << i;
    }
}

// A long name is cut where it passes the width and ends with "…"; nothing is inserted into it.
TEST_F(FileScreen, LongNamesAreCutWithAnEllipsisShortOnesStay) {
    const std::string ellipsis = "\xE2\x80\xA6";
    std::string n25(25, 'a'), n40 = "Articulated_dragon_with_a_very_long_name.vxm";
    std::string cjk;
    // 26 characters is one more than the 25 that are shown whole whatever their width.
    for (int i = 0; i < 26; ++i) cjk += "\xE6\x96\x87";
    file("/mnt/path/" + n25, 1);
    file("/mnt/path/" + n40, 2);
    file("/mnt/path/" + cjk, 3);
    open(eUSB_local);
    ASSERT_EQ(usb_num, 4);
    EXPECT_EQ(full_text(usbList_array[1].name_lbl), n25);
    // The real fonts decide where the cut falls, so the test fixes no number of characters. It
    // asks for a true start of the name, shorter than the name, with the ellipsis behind it.
    for (int row : {2, 3}) {
        const std::string name = usbList_array[row].fileName;
        std::string shown = full_text(usbList_array[row].name_lbl);
        // Keeps the subtractions below from wrapping around when the shown text is shorter than
        // the ellipsis.
        ASSERT_GT(shown.size(), ellipsis.size()) << row;
        EXPECT_EQ(shown.compare(shown.size() - ellipsis.size(), ellipsis.size(), ellipsis), 0)
            << shown;
        std::string kept = shown.substr(0, shown.size() - ellipsis.size());
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << "not the start of the name: " << shown;
        EXPECT_LT(kept.size(), name.size());
    }
    // The CJK character and the ellipsis both take three bytes, so a cut between characters leaves
    // a length divisible by three.
    EXPECT_EQ(full_text(usbList_array[3].name_lbl).size() % 3, 0u) << "a character is split";
}

TEST_F(FileScreen, DeepFolderShowsItsLastFoldersAfterAnEllipsis) {
    std::string deep = "/mnt/path/alpha/bravo/charlie/delta/echo/foxtrot/golf";
    folder(deep, 1);
    file(deep + "/part.vxm", 1);
    open(eUSB_local);
    // Lists the deep folder directly, without a click through each level on the way.
    ASSERT_EQ(usb_fileList_new(deep.c_str()), 0);
    std::string label = path_label();
    EXPECT_EQ(label.rfind("\xE2\x80\xA6", 0), 0u) << label;
    EXPECT_NE(label.find("#FF7C3F golf#"), std::string::npos) << label;
    EXPECT_EQ(label.find("alpha"), std::string::npos) << label;
    // The parent is kept as a full path even though the label has dropped its first folders, so
    // Back does not depend on what is shown.
    EXPECT_STREQ(usbList_array[0].fileExit, "/mnt/path/alpha/bravo/charlie/delta/echo/foxtrot");
}

TEST_F(FileScreen, FolderClickOpensItAndBackShowsTheParentThenHome) {
    folder("/mnt/path/models", 1);
    file("/mnt/path/models/ring.vxm", 1);
    file("/mnt/path/top.vxm", 2);
    open(eUSB_local);
    ASSERT_EQ(listed(), (std::vector<std::string>{"models", "top.vxm"}));
    // The first row is the folder, as folders stand above files.
    click(usbList_array[1].obj);
    EXPECT_EQ(listed(), (std::vector<std::string>{"ring.vxm"}));
    EXPECT_STREQ(usbList_array[0].fileExit, "/mnt/path");
    EXPECT_NE(path_label().find("#FF7C3F models#"), std::string::npos);

    // Back goes up one level while the list has a parent; the second click, at the root, leaves
    // for the home screen.
    click(g_ui_file.screen_File_imgbtn_Back);
    EXPECT_EQ(listed(), (std::vector<std::string>{"models", "top.vxm"}));
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_FILE);

    click(g_ui_file.screen_File_imgbtn_Back);
    run_ms(50);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

// The stick's path starts with its name in the language shown, at its root and below it.
TEST_F(FileScreen, TheStickPathStartsWithItsNameInEveryLanguage) {
    stick("sda1");
    folder("/vendor/udisk_sda1/models", 1);
    file("/vendor/udisk_sda1/models/ring.vxm", 1);
    for (int lang = 0; lang < I18N_LANG_COUNT; ++lang) {
        const char *locale = lv_i18n_language_pack[lang]->locale_name;
        Config.language = lang;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        std::string name = lv_i18n_get_text("USB_File");
        // Outside British English the name must differ from the English one, which would show
        // through if a language lacked its own text.
        if (lang != I18N_EN_GB) {
            EXPECT_NE(name, "USB File") << locale;
        }
        open(eUSB_usb);
        ASSERT_EQ(listed(), (std::vector<std::string>{"models"})) << locale;
        // At the root the label is the bare name, without colour and separator; one level down the
        // same name has to begin the path.
        EXPECT_EQ(path_label(), name) << locale;
        click(usbList_array[1].obj);
        EXPECT_EQ(path_label().rfind(name + " > ", 0), 0u) << locale << ": " << path_label();
        // Leaves the screen so that the next round builds it anew in the next language.
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(50);
    }
    // The language is global, so the later tests would otherwise run in the last one of the loop.
    Config.language = I18N_EN_GB;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
}

TEST_F(FileScreen, SelectionModeEnablesDeleteAndCopyOnceARowIsMarked) {
    stick("sda1");
    file("/vendor/udisk_sda1/a.vxm", 1);
    file("/vendor/udisk_sda1/notes.txt", 2);
    open(eUSB_usb);
    ASSERT_EQ(usb_num, 3);
    // Outside the selection mode a text file does not react to a tap; the assertion makes sure
    // that the change seen further down comes from the mode.
    ASSERT_FALSE(lv_obj_has_flag(usbList_array[2].obj, LV_OBJ_FLAG_CLICKABLE));

    click(usb_option);
    EXPECT_TRUE(hidden(usb_option));
    EXPECT_FALSE(hidden(usb_del));
    EXPECT_FALSE(hidden(usb_copy));
    // Delete and copy appear with the mode but stay disabled until at least one row is marked.
    EXPECT_TRUE(disabled(usb_del));
    EXPECT_TRUE(disabled(usb_copy));
    EXPECT_FALSE(hidden(usbList_array[1].checkbox));
    EXPECT_TRUE(lv_obj_has_flag(usbList_array[2].obj, LV_OBJ_FLAG_CLICKABLE));

    click(usbList_array[2].obj);  // a greyed file can be marked
    EXPECT_TRUE(usb_row_selected(&usbList_array[2]));
    // In this mode a tap marks the row and must not open the popup of details.
    EXPECT_FALSE(Popup_object_state);
    // The buttons get 210 ms to follow the change of the marks; the 20 ms inside click are not
    // relied on for that.
    run_ms(210);
    EXPECT_FALSE(disabled(usb_del));
    EXPECT_FALSE(disabled(usb_copy));

    click(usbList_array[2].obj);
    run_ms(210);
    EXPECT_TRUE(disabled(usb_del));

    click(usbList_array[1].obj);
    // With a row still marked, Back ends the mode, clears the mark and makes the greyed row dead
    // again. It does not leave the screen.
    click(g_ui_file.screen_File_imgbtn_Back);  // leaves the mode, stays on the screen
    EXPECT_FALSE(hidden(usb_option));
    EXPECT_TRUE(hidden(usb_del));
    EXPECT_TRUE(hidden(usbList_array[1].checkbox));
    EXPECT_FALSE(usb_row_selected(&usbList_array[1]));
    EXPECT_FALSE(lv_obj_has_flag(usbList_array[2].obj, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_FILE);
}

// Copying from local storage goes to a stick, so with none present a marked row enables delete
// alone.
TEST_F(FileScreen, LocalCopyNeedsAStick) {
    file("/mnt/path/a.vxm", 1);
    open(eUSB_local);
    click(usb_option);
    click(usbList_array[1].obj);
    run_ms(210);
    EXPECT_FALSE(disabled(usb_del));
    EXPECT_TRUE(disabled(usb_copy));
    stick("sdb1");
    // Makes the new stick known at once. The mark set earlier is still there, so copy becomes
    // enabled without another tap.
    usbdev_scan();
    run_ms(210);
    EXPECT_FALSE(disabled(usb_copy));
}

TEST_F(FileScreen, FolderThatVanishedBeforeItsClickShowsItsParentAgain) {
    folder("/mnt/path/models", 1);
    file("/mnt/path/top.vxm", 2);
    open(eUSB_local);
    ASSERT_EQ(listed(), (std::vector<std::string>{"models", "top.vxm"}));
    // rmdir works on an empty folder, which is why nothing was put into it. The list on the screen
    // still shows the row.
    ASSERT_EQ(rmdir(root_.at("/mnt/path/models").c_str()), 0);
    click(usbList_array[1].obj);
    // The click fails to open the folder, and the parent is read afresh, so the vanished row is
    // gone and the user is not left on a blank page.
    EXPECT_EQ(listed(), (std::vector<std::string>{"top.vxm"}));
}

// A holder of the printer and the name of its case; HW_NONE stands for a free printer.
struct MaskRow {
    const char *name;
    hw_holder_t holder;  // who holds the printer at the click
};
class GrayMaskRow : public FileScreen, public ::testing::WithParamInterface<MaskRow> {};
TEST_P(GrayMaskRow, AsksFirstAndIsRefusedWhileAnotherHoldsThePrinter) {
    file("/mnt/path/fpga_gray_1.bin", 1);
    open(eUSB_local);
    if (GetParam().holder != HW_NONE) {
        // Taken before the click, so the refusal has to come in place of the question.
        ASSERT_TRUE(hw_owner_take(GetParam().holder, 0));
    }
    click(usbList_array[1].obj);
    bool asked = message_box_find_by_info(lv_i18n_get_text("fpga_mask_confirm")) >= 0;
    // The question appears exactly when nobody holds the printer. The holder is unchanged at the
    // end in both cases, so asking alone does not take it.
    EXPECT_EQ(asked, GetParam().holder == HW_NONE);
    if (GetParam().holder != HW_NONE) {
        EXPECT_GE(message_box_find_by_info(hw_busy_text(GetParam().holder).c_str()), 0);
    }
    EXPECT_EQ(hw_owner_holder(), GetParam().holder);
}
INSTANTIATE_TEST_SUITE_P(Table, GrayMaskRow,
                         ::testing::Values(MaskRow{"Idle", HW_NONE}, MaskRow{"Printing", HW_PRINT},
                                           MaskRow{"Updating", HW_UPDATE},
                                           MaskRow{"LcdTest", HW_LCD_TEST}),
                         CaseName());

// The printer taken while the question stood: the answer writes nothing.
TEST_F(FileScreen, AGrayMaskConfirmedAfterAnotherTookThePrinterIsRefused) {
    file("/mnt/path/fpga_gray_1.bin", 1);
    open(eUSB_local);
    click(usbList_array[1].obj);
    int slot = message_box_find_by_info(lv_i18n_get_text("fpga_mask_confirm"));
    ASSERT_GE(slot, 0);
    // The printer was free when the question was asked and is taken before the answer, so the
    // check made at the first click is out of date. It has to be repeated when the user confirms.
    ASSERT_TRUE(hw_owner_take(HW_PRINT, 0));
    click(guider_ui.msgbox[slot].btn_right);
    EXPECT_GE(message_box_find_by_info(hw_busy_text(HW_PRINT).c_str()), 0);
    // No writer thread may have been started, and the print must still be the holder afterwards.
    EXPECT_EQ(worker_threads_running("fpga mask"), 0);
    EXPECT_TRUE(hidden(cont_file_updata)) << "the busy overlay shown for nothing";
    EXPECT_EQ(hw_owner_holder(), HW_PRINT);
}

// The two ways in which a confirmed write can fail: inside the writer, or because the writer is
// not started at all. The screen must end in the same state after both.
struct MaskEnd {
    const char *name;
    bool exiting;  // the program is exiting: the writer does not start
};
class GrayMaskEnd : public FileScreen, public ::testing::WithParamInterface<MaskEnd> {};

// The root has no FPGA flash: the writer fails, and the screen that started it says so.
TEST_P(GrayMaskEnd, AGrayMaskThatIsNotWrittenHidesTheOverlaySaysSoAndLetsGo) {
    file("/mnt/path/fpga_gray_1.bin", 1);
    open(eUSB_local);
    click(usbList_array[1].obj);
    int slot = message_box_find_by_info(lv_i18n_get_text("fpga_mask_confirm"));
    ASSERT_GE(slot, 0);
    // Set just for the click that would start the writer and cleared right after it, so the rest
    // of the test does not run as if the program were exiting.
    G_ThreadExitFlag = GetParam().exiting;
    // A worker thread may use the UI from here on, so this test takes the UI mutex for each
    // access. It sends the event directly because click would also run the UI for 20 ms while the
    // mutex is held.
    pthread_mutex_lock(&mutex);
    lv_event_send(guider_ui.msgbox[slot].btn_right, LV_EVENT_CLICKED, nullptr);
    pthread_mutex_unlock(&mutex);
    G_ThreadExitFlag = 0;
    // Locks for the length of one lookup and lets go again, so that the worker can get the mutex
    // between two polls and put up its box.
    auto failed_box = [] {
        pthread_mutex_lock(&mutex);
        int at = message_box_find_by_info(lv_i18n_get_text("fpga_mask_failed"));
        pthread_mutex_unlock(&mutex);
        return at >= 0;
    };
    ASSERT_TRUE(wait_until(failed_box, 30000)) << "the failed write looked like a success";
    pthread_mutex_lock(&mutex);
    EXPECT_TRUE(hidden(cont_file_updata)) << "the busy overlay stayed";
    pthread_mutex_unlock(&mutex);
    // The printer may be released a little after the box has appeared, so this is waited for and
    // not checked once.
    EXPECT_TRUE(wait_until([] { return hw_owner_holder() == HW_NONE; }, 30000))
        << "still held by " << hw_holder_name(hw_owner_holder());
}
INSTANTIATE_TEST_SUITE_P(Table, GrayMaskEnd,
                         ::testing::Values(MaskEnd{"WriterFails", false},
                                           MaskEnd{"WriterNotStarted", true}),
                         CaseName());

// A tap on a recorded video starts nothing by itself: the question has to be up first.
TEST_F(FileScreen, TimelapseVideoRowAsksBeforeTheUpload) {
    file("/mnt/path/timelapse_20260101_120000_7.mjpeg", 1);
    open(eUSB_local);
    click(usbList_array[1].obj);
    EXPECT_GE(message_box_find_by_info(lv_i18n_get_text("timelapse_upload_tip")), 0);
}

TEST_F(FileScreen, PulledStickReturnsHomeWithinASecond) {
    stick("sda1");
    file("/vendor/udisk_sda1/a.vxm", 1);
    open(eUSB_usb);
    ASSERT_EQ(listed(), (std::vector<std::string>{"a.vxm"}));
    // 2 is the state while the stick's list is shown. The watch for a pulled stick starts from it,
    // and the way home sets it back to 1.
    ASSERT_EQ(file_usb_state, 2);
    pull("sda1");
    // A little more than a second, so that a check made once a second has run at least once.
    run_ms(1100);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
    EXPECT_EQ(file_usb_state, 1);
}

TEST_F(FileScreen, EmptiedLocalStorageReturnsHome) {
    file("/mnt/path/a.vxm", 1);
    open(eUSB_local);
    // Storage that becomes empty while its list is open sends the user home, unlike storage that
    // was already empty when the screen was opened, which shows "Empty".
    std::remove(root_.at("/mnt/path/a.vxm").c_str());
    run_ms(1100);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_MAINPAGE);
}

TEST_F(FileScreen, NoStickShowsLoadingForThreeSecondsThenEmpty) {
    open(eUSB_usb);
    bool spinning = false;
    ASSERT_TRUE(panel(&spinning));
    EXPECT_TRUE(spinning);
    // While the wait for a stick lasts, neither Back nor the selection can be used; Back returns
    // together with the "Empty" panel.
    EXPECT_TRUE(disabled(g_ui_file.screen_File_imgbtn_Back));
    EXPECT_TRUE(disabled(usb_option));
    // With the 50 ms of open this is 2550 ms, still inside the wait of three seconds. The next 600
    // ms lead to 3150 ms, just past it.
    run_ms(2500);
    ASSERT_TRUE(panel(&spinning));
    EXPECT_TRUE(spinning);
    run_ms(600);
    ASSERT_TRUE(panel(&spinning));
    EXPECT_FALSE(spinning);
    EXPECT_FALSE(disabled(g_ui_file.screen_File_imgbtn_Back));

    stick("sdc1");  // a stick arriving later is still listed
    file("/vendor/udisk_sdc1/late.vxm", 1);
    run_ms(1100);
    EXPECT_FALSE(panel(nullptr));
    EXPECT_EQ(listed(), (std::vector<std::string>{"late.vxm"}));
}

// A stick that is not both plugged in and mounted is no stick: after the wait the screen says
// "Empty" rather than showing a blank page, and offers no selection until a list shows.
struct HalfStickRow {
    const char *name;
    bool device, mount;
};
// Each row makes a different part of a stick and expects the same course as with none at all.
class HalfStick : public FileScreen, public ::testing::WithParamInterface<HalfStickRow> {};
TEST_P(HalfStick, ShowsEmptyAfterTheWaitAndTheStickOnceItIsWhole) {
    const HalfStickRow &r = GetParam();
    if (r.device) root_.write("/dev/sdb1", "");
    if (r.mount) root_.mkdir("/vendor/udisk_sdb1");
    open(eUSB_usb);
    run_ms(3100);
    // Starts as true, so the check for a still panel cannot pass on a value that was not written.
    bool spinning = true;
    ASSERT_TRUE(panel(&spinning));
    EXPECT_FALSE(spinning);
    EXPECT_TRUE(disabled(usb_option));
    EXPECT_FALSE(disabled(g_ui_file.screen_File_imgbtn_Back));

    // Adds whichever half is missing; the half that is already there is simply made again. The
    // screen has to pick the stick up without being opened a second time.
    stick("sdb1");
    file("/vendor/udisk_sdb1/a.vxm", 1);
    run_ms(1100);
    EXPECT_FALSE(panel(nullptr));
    EXPECT_EQ(listed(), (std::vector<std::string>{"a.vxm"}));
    EXPECT_FALSE(disabled(usb_option));
}
INSTANTIATE_TEST_SUITE_P(Table, HalfStick,
                         ::testing::Values(HalfStickRow{"NoStick", false, false},
                                           HalfStickRow{"DeviceWithoutMount", true, false},
                                           HalfStickRow{"MountWithoutDevice", false, true}),
                         CaseName());

TEST_F(FileScreen, EmptyLocalStorageShowsEmptyWithNothingToSelect) {
    // Local storage needs no wait for a device, so the panel says "Empty" at once and does not
    // spin.
    open(eUSB_local);
    bool spinning = true;
    ASSERT_TRUE(panel(&spinning));
    EXPECT_FALSE(spinning);
    EXPECT_TRUE(disabled(usb_option)) << "the selection button on an empty list";
}

// The names found in /dev and those mounted below /vendor, listed apart so that they can disagree;
// present says whether a usable stick comes out of them.
struct SourceRow {
    const char *name;
    std::vector<std::string> devices;
    std::vector<std::string> mounts;
    bool present;
};
class StickSource : public FileScreen, public ::testing::WithParamInterface<SourceRow> {};
TEST_P(StickSource, ListsTheStickWhoseDeviceAndMountBothExist) {
    const SourceRow &r = GetParam();
    for (const std::string &d : r.devices) root_.write("/dev/" + d, "");
    for (const std::string &m : r.mounts) root_.mkdir("/vendor/udisk_" + m);
    // The functions are called directly and without the screen, so the kind of list is set by
    // hand.
    u_type = eUSB_usb;
    EXPECT_EQ(usb_get_fileList_init() == 0, r.present);
    char *entry = usb_fileList_path();
    // The returned string belongs to the caller, also when there is no stick: then it is an
    // allocated empty text and not a null pointer. It is copied so that it can be freed before the
    // checks.
    ASSERT_NE(entry, nullptr);
    std::string got = entry;
    free(entry);
    if (!r.present) {
        EXPECT_EQ(got, "");
        return;
    }
    // The first matching name in the order "/dev" lists them.
    std::string want;
    DIR *d = opendir(root_.at("/dev").c_str());
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // A name counts if it begins with sd and has a mount folder, and want.empty() keeps the
        // first one. With a stale mount beside a new stick, sda1 has no device and does not turn
        // up in this walk, so sdb1 is the result.
        if (n.rfind("sd", 0) == 0 && want.empty() && root_.exists("/vendor/udisk_" + n))
            want = "udisk_" + n;
    }
    closedir(d);
    EXPECT_EQ(got, want);
}
INSTANTIATE_TEST_SUITE_P(
    Table, StickSource,
    ::testing::Values(SourceRow{"NoStick", {}, {}, false},
                      SourceRow{"MountWithoutDevice", {}, {"sda1"}, false},
                      SourceRow{"DeviceWithoutMount", {"sda1"}, {}, false},
                      SourceRow{"OneStick", {"sda1"}, {"sda1"}, true},
                      SourceRow{"TwoSticks", {"sda1", "sdb1"}, {"sdb1", "sda1"}, true},
                      SourceRow{"StaleMountBesideNewStick", {"sdb1"}, {"sda1", "sdb1"}, true}),
    CaseName());

// Three outcomes have to be told apart: a missing folder gives a null pointer, an empty one an
// empty string, and otherwise the name of an entry. The strings are freed by the caller.
TEST(UsbFileListPath, FirstEntryOfAFolder) {
    TempRoot root;
    EXPECT_EQ(usb_fileList_path_("/none"), nullptr);
    root.mkdir("/e");
    char *s = usb_fileList_path_("/e");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    free(s);
    root.write("/e/only", "");
    s = usb_fileList_path_("/e");
    EXPECT_STREQ(s, "only");
    free(s);
    // The folder is not empty here, but "only" does not begin with sd. Once sdx is added the
    // answer changes to 0.
    EXPECT_EQ(USBFileList_GetFileListInit("/e"), -1);
    root.write("/e/sdx", "");
    EXPECT_EQ(USBFileList_GetFileListInit("/e"), 0);
    EXPECT_EQ(USBFileList_GetFileListInit("/none"), -1);
}

// Adds the history database to the screen's fixture, with the time zone fixed so that the dates do
// not depend on the machine.
class HistoryList : public FileScreen {
  protected:
    void SetUp() override {
        FileScreen::SetUp();
        setenv("TZ", "UTC0", 1);
        tzset();
        // Runs after the base SetUp, because the database file is made on the temporary root,
        // which has to exist by then.
        ASSERT_EQ(init_sq_hisory(), 0);
    }
    // Inserts a finished print and returns its id. begin_time sets both ends of the print, while
    // the date and the duration in text stay the same for every record.
    int add(const std::string &path, int begin_time, int state = 2) {
        FileRecord rec{};
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path would serve
        // as the name.
        std::string name = path.substr(path.rfind('/') + 1);
        snprintf(rec.fileName, sizeof rec.fileName, "%s", name.c_str());
        snprintf(rec.filePath, sizeof rec.filePath, "%s", path.c_str());
        snprintf(rec.fileDate, sizeof rec.fileDate, "%s", "2026/01/01");
        snprintf(rec.fileTime, sizeof rec.fileTime, "%s", "01:02:03");
        rec.fileState = state;
        rec.begin_time = rec.end_time = begin_time;
        return insert_file(&rec);
    }
};

TEST_F(HistoryList, HundredRowsListTheFortyNineNewest) {
    file("/mnt/path/p.vxm", 1);
    // The records share one existing file and differ by a second each, so the order of the times
    // is also the order of the ids.
    for (int i = 0; i < 100; ++i) ASSERT_GT(add("/mnt/path/p.vxm", 1767225600 + i), 0);
    open(eUSB_history);
    ASSERT_EQ(usb_num, 50);
    // The ids count up from 1 in the new database. The newest, 100, is first, and the 49th row has
    // 100 - 48 = 52.
    EXPECT_EQ(usbList_array[1].id, 100);
    EXPECT_EQ(usbList_array[49].id, 52);
    EXPECT_TRUE(cut_row_shown());
    // The history is not a folder, so the folder picture and the path are left blank.
    EXPECT_TRUE(hidden(g_ui_file.screen_File_img_folder));
    EXPECT_EQ(path_label(), "");
}

TEST_F(HistoryList, DateShownFrom2026On) {
    file("/mnt/path/p.vxm", 1);
    add("/mnt/path/p.vxm", 1735732800);  // 2025-01-01 12:00 UTC
    add("/mnt/path/p.vxm", 1767268800);  // 2026-01-01 12:00 UTC
    open(eUSB_history);
    ASSERT_EQ(usb_num, 3);
    // The record added second is the newer one and stands in row 1. Both carry the same fileDate
    // text, and the row of the older print must not show a date of 2025.
    EXPECT_TRUE(has_text(usbList_array[1].obj, "2026/01/01"));
    EXPECT_FALSE(has_text(usbList_array[2].obj, "2025/01/01"));
    EXPECT_TRUE(has_text(usbList_array[1].obj, lv_i18n_get_text("Complete")));
}

TEST_F(HistoryList, StickFileFollowsTheStickToItsNewDeviceName) {
    stick("sdb1");
    file("/vendor/udisk_sdb1/parts/ring.vxm", 1);
    usbdev_scan();
    // The print was recorded when the stick was sda1, but now it is mounted as sdb1. The row has
    // to carry the present path, or opening it would fail.
    add("/vendor/udisk_sda1/parts/ring.vxm", 1767268800);
    add("/mnt/path/gone.vxm", 1767268801, 1);
    open(eUSB_history);
    ASSERT_EQ(usb_num, 3);
    // The record of a vanished file keeps its row but gets the tag "word" and does not react to a
    // tap. The file's name still ends in vxm, so the tag reflects whether the file exists.
    EXPECT_STREQ(usbList_array[1].fileTpye, "word");  // the newest: its file is gone
    EXPECT_FALSE(lv_obj_has_flag(usbList_array[1].obj, LV_OBJ_FLAG_CLICKABLE));
    EXPECT_STREQ(usbList_array[2].filePath, "/vendor/udisk_sdb1/parts/ring.vxm");
    EXPECT_STREQ(usbList_array[2].fileTpye, "vxm");
    EXPECT_TRUE(lv_obj_has_flag(usbList_array[2].obj, LV_OBJ_FLAG_CLICKABLE));
}

// The history depends on no device, so an empty one shows its panel without the spinner and offers
// no selection.
TEST_F(HistoryList, EmptyHistoryShowsEmpty) {
    open(eUSB_history);
    bool spinning = true;
    ASSERT_TRUE(panel(&spinning));
    EXPECT_FALSE(spinning);
    EXPECT_TRUE(disabled(usb_option));
}

TEST_F(HistoryList, PopupShowsStateAndTimeAndBackClosesIt) {
    // The expected texts below are written out in English, so the language is fixed first.
    Config.language = I18N_EN_GB;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    VxmDescription d;
    d.layers = 2;
    d.lines = 4;
    // The popup reads the print file, so a real one with a small content is written. vxm_write
    // returns an error text, and an empty one means success.
    ASSERT_EQ(vxm_write(root_.at("/mnt/path/p.vxm"), d), "");
    add("/mnt/path/p.vxm", 1767268800, 2);
    open(eUSB_history);
    ASSERT_EQ(usb_num, 2);
    click(usbList_array[1].obj);
    ASSERT_EQ(Popup_object_state, 1);
    // One space after the colon, as every label with its value.
    EXPECT_TRUE(has_text(Popup_object, "Status: Complete"));
    EXPECT_TRUE(has_text(Popup_object, "Print Time: 01:02:03"));
    EXPECT_TRUE(has_text(Popup_object, lv_i18n_get_text("Delete")));
    // The open popup takes the first Back for itself; the file screen stays.
    click(g_ui_file.screen_File_imgbtn_Back);
    EXPECT_EQ(Popup_object_state, 0);
    EXPECT_EQ(ui_get_current_screen_id(), SCREEN_FILE);
}

// Ids past 16 bits: each row's popup and Delete act on that row alone.
TEST_F(HistoryList, ARowWithALargeIdShowsAndDeletesItself) {
    file("/mnt/path/a.vxm", 1);
    file("/mnt/path/b.vxm", 1);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(root_.at("/mnt/file_history.db").c_str(), &db), SQLITE_OK);
    // a.vxm completed, b.vxm ended in an error.
    int rc = sqlite3_exec(db,
                          "INSERT INTO fileList (id, fileName, filePath, fileDate, fileTime, "
                          "fileState, begin_time, end_time) VALUES "
                          "(4464, 'a.vxm', '/mnt/path/a.vxm', '2026/01/01', '00:01:00', 2, "
                          "1767225600, 1767225600), "
                          "(70000, 'b.vxm', '/mnt/path/b.vxm', '2026/01/02', '00:02:00', 1, "
                          "1767312000, 1767312000);",
                          nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK);
    open(eUSB_history);
    // b.vxm is a day newer and comes first, so row 1 is the record with the large id.
    ASSERT_EQ(listed(), (std::vector<std::string>{"b.vxm", "a.vxm"}));
    click(usbList_array[1].obj);
    ASSERT_EQ(Popup_object_state, 1);
    const std::string status = lv_i18n_get_text("Status_:") + std::string(" ");
    // The two records have different end states, which makes a mix-up visible: the popup must name
    // the error of b.vxm and not the completion of a.vxm.
    EXPECT_TRUE(
        has_text(Popup_object, status + lv_i18n_get_text(history_state_phrase(ePRINT_ERROR))));
    EXPECT_FALSE(
        has_text(Popup_object, status + lv_i18n_get_text(history_state_phrase(ePRINT_COMPLETE))));
    lv_obj_t *del = label_with(Popup_object, lv_i18n_get_text("Delete"));
    ASSERT_NE(del, nullptr);
    // The label itself is not what reacts; its parent is the button.
    click(lv_obj_get_parent(del));
    int slot = message_box_find_by_info(lv_i18n_get_text("Delete_History_Confirm"));
    ASSERT_GE(slot, 0);
    click(guider_ui.msgbox[slot].btn_right);
    int n = 0;
    FileRecord *rows = get_all_files(&n);
    ASSERT_NE(rows, nullptr);
    std::vector<int> left;
    for (int i = 0; i < n; ++i) left.push_back(rows[i].id);
    free(rows);
    // Only the record with the small id may be left, which proves that the deletion used the whole
    // number.
    EXPECT_EQ(left, std::vector<int>{4464});
}

// A row and its popup name the end state with the same word, in the language shown.
struct StateWordCase {
    const char *name;
    int state;
    const char *word;  // Portuguese
};
class HistoryStateWord : public HistoryList, public ::testing::WithParamInterface<StateWordCase> {
  protected:
    void TearDown() override {
        // The language is global, so English is set again even when the test has failed.
        lv_i18n_set_locale("en-GB");
        HistoryList::TearDown();
    }
};

TEST_P(HistoryStateWord, RowAndPopupReadTheSameWord) {
    const StateWordCase &c = GetParam();
    // A language other than English shows that both places take the word from the translation. In
    // English a fixed text in the code would go unnoticed.
    Config.language = I18N_EN_PT;
    ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
    VxmDescription d;
    d.layers = 2;
    d.lines = 4;
    ASSERT_EQ(vxm_write(root_.at("/mnt/path/p.vxm"), d), "");
    add("/mnt/path/p.vxm", 1767268800, c.state);
    open(eUSB_history);
    ASSERT_EQ(usb_num, 2);
    EXPECT_TRUE(has_text(usbList_array[1].obj, c.word));
    click(usbList_array[1].obj);
    ASSERT_EQ(Popup_object_state, 1);
    EXPECT_TRUE(has_text(Popup_object, std::string("Estado: ") + c.word));
}

// The literal for the completed state is split in two on purpose: a hexadecimal escape takes in
// all hexadecimal digits that follow it, and "d" and "a" are such digits, so \xAD and "da" must
// not stand in one literal.
INSTANTIATE_TEST_SUITE_P(Table, HistoryStateWord,
                         ::testing::Values(StateWordCase{"Error", 1, "Erro"},
                                           StateWordCase{"Complete", 2,
                                                         "Conclu\xC3\xAD"
                                                         "da"},
                                           StateWordCase{"Cancelled", 3, "Cancelada"}),
                         CaseName());

// The history list in every language.
using HistoryListFonts = HistoryList;

// Each language's state words show whole in the row, not cut into dots.
TEST_F(HistoryListFonts, EveryLanguagesStateWordsShowWhole) {
    file("/mnt/path/p.vxm", 1);
    // The time rises with the state, so state 3 is the newest. Listed newest first, row 1 has
    // state 3 and row 3 has state 1, which is the 4 - row used below.
    for (int state : {1, 2, 3}) add("/mnt/path/p.vxm", 1767268800 + state, state);
    for (int lang = 0; lang < I18N_LANG_COUNT; ++lang) {
        Config.language = lang;
        ASSERT_EQ(lv_i18n_init(lv_i18n_language_pack), 0);
        open(eUSB_history);
        ASSERT_EQ(usb_num, 4);
        for (int row = 1; row <= 3; ++row) {
            int state = 4 - row;  // the newest first
            const char *word = lv_i18n_get_text(history_state_phrase(state));
            // The search wants an exact text, so a label that was cut into dots gives a null
            // pointer, and the message names the language and the word.
            lv_obj_t *label = label_with(usbList_array[row].obj, word);
            ASSERT_NE(label, nullptr)
                << lv_i18n_language_pack[lang]->locale_name << " " << word << " is cut or missing";
            // LVGL computes positions late; without this the coordinates read below could be those
            // from before the last change.
            lv_obj_update_layout(label);
            lv_point_t size;
            // Measures the word on one line, without a limit of width, in the font that the label
            // uses. This is the room it really needs, whatever size the label was given.
            lv_txt_get_size(&size, word, lv_obj_get_style_text_font(label, LV_PART_MAIN), 0, 0,
                            LV_COORD_MAX, LV_TEXT_FLAG_NONE);
            lv_area_t l, r;
            lv_obj_get_coords(label, &l);
            lv_obj_get_coords(usbList_array[row].obj, &r);
            // The left edge of the label plus the measured width must end at least 8 px before the
            // right edge of the row.
            EXPECT_LE(l.x1 + size.x, r.x2 - 8)
                << lv_i18n_language_pack[lang]->locale_name << " " << word << " leaves the row";
        }
        ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
        run_ms(50);
    }
    lv_i18n_set_locale("en-GB");
}

// The Print button of the open popup.
lv_obj_t *print_button(lv_obj_t *obj) {
    // The button is known by its shape and its text: exactly one child, a label that reads "Print"
    // in the current language. Other buttons fail one of these tests, and the search goes on below
    // them. obj must not be null, since it is used without a check.
    if (lv_obj_check_type(obj, &lv_btn_class) && lv_obj_get_child_cnt(obj) == 1) {
        lv_obj_t *l = lv_obj_get_child(obj, 0);
        if (lv_obj_check_type(l, &lv_label_class) &&
            std::string(lv_label_get_text(l)) == lv_i18n_get_text("Print"))
            return obj;
    }
    for (uint32_t i = 0; i < lv_obj_get_child_cnt(obj); ++i)
        if (lv_obj_t *b = print_button(lv_obj_get_child(obj, int32_t(i)))) return b;
    return nullptr;
}

// How the print file is damaged, if at all, and whether its Print button may then be used.
struct PopupRow {
    const char *name;
    VxmBreak broken;
    bool printable;
};
class DetailPopup : public FileScreen, public ::testing::WithParamInterface<PopupRow> {};
TEST_P(DetailPopup, OpensAlwaysAndPrintsOnlyReadablePanelFiles) {
    VxmDescription d;
    d.layers = 2;
    d.lines = 4;
    d.broken = GetParam().broken;
    ASSERT_EQ(vxm_write(root_.at("/mnt/path/p.vxm"), d), "");
    open(eUSB_local);
    click(usbList_array[1].obj);
    // The popup opens for a damaged file as well, because the user still has to be able to look at
    // it; the damage shows in the disabled Print button.
    ASSERT_EQ(Popup_object_state, 1);
    lv_obj_t *print = print_button(Popup_object);
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(!disabled(print), GetParam().printable);
    // The file lies directly in the list's root, so its location is the name of the storage alone,
    // on a line of its own after the colon.
    EXPECT_TRUE(has_text(Popup_object, std::string(lv_i18n_get_text("File_Location")) + ":\n" +
                                           lv_i18n_get_text("Local_Storage")));
}
INSTANTIATE_TEST_SUITE_P(Table, DetailPopup,
                         ::testing::Values(PopupRow{"GoodFile", VxmBreak::None, true},
                                           PopupRow{"WrongResolution", VxmBreak::WrongResolution,
                                                    false},
                                           PopupRow{"CutHeader", VxmBreak::TruncatedHeader, false}),
                         CaseName());

TEST_F(FileScreen, PopupOfAFileThatVanishedOpensWithoutPrint) {
    file("/mnt/path/p.vxm", 1);
    open(eUSB_local);
    // Removed after the row was built, so the popup is asked for a file that the list still shows.
    std::remove(root_.at("/mnt/path/p.vxm").c_str());
    root_.write("/mnt/path/other", "");  // local storage stays non-empty
    click(usbList_array[1].obj);
    ASSERT_EQ(Popup_object_state, 1);
    EXPECT_TRUE(disabled(print_button(Popup_object)));
}

// Opening a FIFO waits for a writer: one named like a print file would hold the screen.
TEST_F(FileScreen, AFifoOnTheStickIsNotListedAndItsPopupDoesNotWaitOnIt) {
    stick("sda");
    file("/vendor/udisk_sda/part.vxm", 1);
    ASSERT_EQ(mkfifo(root_.at("/vendor/udisk_sda/trap.vxm").c_str(), 0644), 0);
    usbdev_scan();
    open(eUSB_usb);
    EXPECT_EQ(listed(), (std::vector<std::string>{"part.vxm"}));
    // Had it been listed, its tap would have opened the popup with Print disabled.
    usb_fileList *row = &usbList_array[1];
    // The row is a real one whose path now points at the FIFO. This gets past the scan, which
    // would not list it, and tests the popup's own guard.
    snprintf(row->filePath, sizeof row->filePath, "%s", "/vendor/udisk_sda/trap.vxm");
    // Runs in a child process, so a popup that blocks on the FIFO is ended after 20 seconds and
    // does not hang the whole test program. What the child changes in the UI stays in the child,
    // so the verdict comes back as its exit code.
    int rc = exit_code_within(20000, [row] {
        usb_detail_popup_open(row, false);
        run_ms(20);
        lv_obj_t *print = Popup_object_state == 1 ? print_button(Popup_object) : nullptr;
        return print && disabled(print) ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << "-1: the popup was still waiting on the FIFO; 1: no popup, or Print";
}

TEST_F(FileScreen, LeavingTheScreenClearsTheRows) {
    file("/mnt/path/a.vxm", 1);
    open(eUSB_local);
    ASSERT_EQ(usb_num, 2);
    ui_LoadScreen(SCREEN_MAINPAGE, true, LV_SCR_LOAD_ANIM_NONE, 0, 0);
    run_ms(50);
    // The rows point at widgets that go with the screen, so both the count and the pointers have
    // to be reset. A null screen pointer tells that the screen must be built again.
    EXPECT_EQ(usb_num, 1);
    EXPECT_EQ(usbList_array[1].obj, nullptr);
    EXPECT_EQ(g_ui_file.screen_File, nullptr);
}

// Tests the home screen's stick button without the home screen: a bare screen with a button, a
// picture and a label is bound to the presence code, and the screen's events are sent by hand.
class HomeUsbButton : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        lv_thread_register_main();
        root_.mkdir("/dev");
        scr_ = lv_obj_create(nullptr);
        btn_ = lv_btn_create(scr_);
        img_ = lv_img_create(btn_);
        label_ = lv_label_create(btn_);
        homepage_usb_bind(btn_, img_, label_);
        // The callback is registered for all events and picks out the ones it needs, here the
        // start of loading, the start of unloading and the deletion.
        lv_obj_add_event_cb(scr_, homepage_usb_init, LV_EVENT_ALL, nullptr);
    }
    void TearDown() override {
        // Sends the event without deleting the object, so the callback can do its part while the
        // widgets still exist. After that the binding is cleared, so nothing refers to them once
        // the base class cleans up.
        lv_event_send(scr_, LV_EVENT_DELETE, nullptr);
        homepage_usb_bind(nullptr, nullptr, nullptr);
        UiFixture::TearDown();
    }
    lv_obj_t *scr_, *btn_, *img_, *label_;
};

TEST_F(HomeUsbButton, GreyWithoutStickSpinnerOnInsertionWhiteAfter) {
    // The screen is never loaded in truth; this event alone starts the watching of the stick.
    lv_event_send(scr_, LV_EVENT_SCREEN_LOAD_START, nullptr);
    EXPECT_TRUE(lv_obj_has_state(btn_, LV_STATE_DISABLED));

    // The device node is enough for this button: no mount folder is made here, although the file
    // list would need one.
    root_.write("/dev/sda", "");
    // Just over a second, long enough for a check made once a second to see the new device.
    run_ms(1010);
    EXPECT_STREQ(lv_label_get_text(label_), lv_i18n_get_text("Loading…"));
    EXPECT_TRUE(lv_obj_has_flag(img_, LV_OBJ_FLAG_HIDDEN));
    EXPECT_EQ(lv_obj_get_child_cnt(btn_), 3u);  // the spinner
    // The top bar shows the stick at once, while the button is still in its loading phase.
    EXPECT_TRUE(ui_topbar_snapshot().usb_on);

    run_ms(1100);
    EXPECT_STREQ(lv_label_get_text(label_), lv_i18n_get_text("USB"));
    EXPECT_FALSE(lv_obj_has_state(btn_, LV_STATE_DISABLED));
    EXPECT_FALSE(lv_obj_has_flag(img_, LV_OBJ_FLAG_HIDDEN));
    // Back to the picture and the label: the spinner has been deleted and not just hidden, or each
    // insertion would add another one.
    EXPECT_EQ(lv_obj_get_child_cnt(btn_), 2u);

    std::remove(root_.at("/dev/sda").c_str());
    // On removal there is no loading phase: one check later the button is grey and the sign in the
    // top bar is off.
    run_ms(1010);
    EXPECT_TRUE(lv_obj_has_state(btn_, LV_STATE_DISABLED));
    EXPECT_FALSE(ui_topbar_snapshot().usb_on);

    // Ends the watching in the same way as leaving the screen does, before the widgets are taken
    // down.
    lv_event_send(scr_, LV_EVENT_SCREEN_UNLOAD_START, nullptr);
}
}  // namespace
