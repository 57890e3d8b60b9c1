// Text area: insertion at the cursor, deletion, max length and accepted characters (also when
// the text is set, and in password mode), password bullets, one-line mode (a line break there is
// ignored before the insert event), insert replacement, the insert event for refused letters,
// cursor positions counted from the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_disp.h"

namespace {
class TextArea : public ::testing::Test {
  protected:
    lvtest::TestDisplay disp;
    lv_obj_t *ta = nullptr;
    int changes = 0;

    void SetUp() override {
        lv_init();
        disp.init(400, 200);
        ta = lv_textarea_create(lv_scr_act());
        // The counter's address travels as user data because the callback cannot capture the
        // fixture. The member outlives the text area, which goes in TearDown.
        lv_obj_add_event_cb(
            ta, [](lv_event_t *e) { (*static_cast<int *>(lv_event_get_user_data(e)))++; },
            LV_EVENT_VALUE_CHANGED, &changes);
    }
    void TearDown() override { lv_deinit(); }
    // Returns a std::string so that EXPECT_EQ compares characters and not pointers.
    std::string text() const { return lv_textarea_get_text(ta); }
};

TEST_F(TextArea, InsertsAndDeletesAtTheCursor) {
    lv_textarea_add_text(ta, "helo");
    // Between the l and the o: "hel|o" becomes "hell|o", and the cursor moves behind the new
    // letter to 4.
    lv_textarea_set_cursor_pos(ta, 3);
    lv_textarea_add_char(ta, 'l');
    EXPECT_EQ("hello", text());
    EXPECT_EQ(4u, lv_textarea_get_cursor_pos(ta));
    lv_textarea_set_cursor_pos(ta, LV_TEXTAREA_CURSOR_LAST);
    // The lowest byte comes first in the text, so 0xA5C3 is stored as C3 A5.
    lv_textarea_add_char(ta, 0xA5C3);  // "å" as packed UTF-8 bytes
    EXPECT_EQ("hello\xC3\xA5", text());
    // Removes the whole two-byte letter, not just its last byte, and leaves "hello".
    lv_textarea_del_char(ta);
    lv_textarea_set_cursor_pos(ta, 0);
    lv_textarea_del_char(ta);  // nothing before the cursor
    lv_textarea_del_char_forward(ta);
    EXPECT_EQ("ello", text());
    // One event for each call that changed the text: three insertions, with "helo" counting once,
    // and two deletions. The deletion at position 0 sends none.
    EXPECT_EQ(5, changes);
}

struct FilterCase {
    const char *name;
    // 0 sets no limit, and a null accepted below lets every character through.
    uint32_t max_len;
    const char *accepted;
    bool password;
    const char *input;
    const char *expected;
};

// A separate fixture, because the plain TextArea tests take no parameter.
class TextAreaFilter : public TextArea, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(TextAreaFilter, TypedAndSetTextKeepTheLimitAndTheAcceptedCharacters) {
    const FilterCase &c = GetParam();
    lv_textarea_set_password_mode(ta, c.password);
    lv_textarea_set_max_length(ta, c.max_len);
    lv_textarea_set_accepted_chars(ta, c.accepted);
    lv_textarea_add_text(ta, c.input);
    EXPECT_EQ(c.expected, text());
    // Emptied first, so that the second check cannot pass on the text left over from typing.
    lv_textarea_set_text(ta, "");
    lv_textarea_set_text(ta, c.input);
    EXPECT_EQ(c.expected, text());
}

// A refused character does not use up the limit: in "x98765" with a limit of 3 the x is dropped
// and 987 still fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextAreaFilter,
    ::testing::Values(FilterCase{"max_length", 5, nullptr, false, "1234567", "12345"},
                      FilterCase{"accepted", 0, "0123456789.", false, "1a.5-b", "1.5"},
                      FilterCase{"both", 3, "0123456789", false, "x98765", "987"},
                      FilterCase{"password_max_length", 4, nullptr, true, "secret", "secr"},
                      FilterCase{"password_accepted", 0, "abc", true, "abcdef", "abc"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(TextArea, PasswordModeShowsBulletsAfterTheShowTime) {
    lv_textarea_set_password_mode(ta, true);
    lv_textarea_set_password_bullet(ta, "*");
    lv_textarea_add_char(ta, 'a');
    // Both letters arrive at the same tick, so it is the arrival of b that hides a, not the time
    // passed. The check after 100 ms needs the default show time to be longer than that.
    lv_textarea_add_char(ta, 'b');
    lvtest::run_ms(100);
    EXPECT_STREQ("*b",
                 lv_label_get_text(lv_textarea_get_label(ta)));  // the last letter still shows
    lvtest::run_ms(LV_TEXTAREA_DEF_PWD_SHOW_TIME);
    EXPECT_STREQ("**", lv_label_get_text(lv_textarea_get_label(ta)));
    // The bullets exist only in the label; the text area itself keeps returning the real text.
    EXPECT_EQ("ab", text());
    lv_textarea_set_password_mode(ta, false);
    EXPECT_STREQ("ab", lv_label_get_text(lv_textarea_get_label(ta)));
}

TEST_F(TextArea, OneLineModeDropsLineBreaks) {
    lv_textarea_set_one_line(ta, true);
    lv_textarea_add_char(ta, 'a');
    lv_textarea_add_char(ta, '\n');
    EXPECT_EQ("a", text());
    static int ready = 0;
    ready = 0;
    lv_obj_add_event_cb(
        ta, [](lv_event_t *) { ready++; }, LV_EVENT_READY, nullptr);
    uint32_t key = LV_KEY_ENTER;
    // The key event takes a pointer to the key. In one-line mode Enter reports that the input is
    // ready.
    lv_event_send(ta, LV_EVENT_KEY, &key);
    EXPECT_EQ(1, ready);
}

// A line break typed into a one-line area is ignored before the insert handler hears of it:
// the handler cannot turn it into something else, and nothing changes.
TEST_F(TextArea, OneLineModeIgnoresALineBreakWithoutAnInsertEvent) {
    static std::vector<std::string> seen;
    seen.clear();
    lv_obj_add_event_cb(
        ta,
        [](lv_event_t *e) {
            seen.push_back(static_cast<const char *>(lv_event_get_param(e)));
            // This asks for "-" even when the inserted text is already "-". The expected list at
            // the end has just two entries, so a replacement equal to the text must not raise a
            // further event.
            lv_textarea_set_insert_replace(lv_event_get_target(e), "-");
        },
        LV_EVENT_INSERT, nullptr);
    lv_textarea_set_one_line(ta, true);
    lv_textarea_add_char(ta, '\n');
    lv_textarea_add_char(ta, '\r');
    EXPECT_EQ("", text());
    EXPECT_TRUE(seen.empty()) << seen.size() << " insert events";
    EXPECT_EQ(0, changes);
    // In a multi-line area the handler hears it and replaces it (and then hears the
    // replacement, which it keeps).
    lv_textarea_set_one_line(ta, false);
    lv_textarea_add_char(ta, '\n');
    EXPECT_EQ(seen, (std::vector<std::string>{"\n", "-"}));
    EXPECT_EQ("-", text());
}

TEST_F(TextArea, InsertHandlerCanReplaceOrDropTheText) {
    lv_obj_add_event_cb(
        ta,
        [](lv_event_t *e) {
            std::string in = static_cast<const char *>(lv_event_get_param(e));
            // An empty replacement drops the letter. The handler is also called for its own ".",
            // which matches neither test and so goes in unchanged.
            if (in == "x") lv_textarea_set_insert_replace(lv_event_get_target(e), "");
            if (in == ",") lv_textarea_set_insert_replace(lv_event_get_target(e), ".");
        },
        LV_EVENT_INSERT, nullptr);
    lv_textarea_add_text(ta, "1");
    lv_textarea_add_char(ta, 'x');
    lv_textarea_add_char(ta, ',');
    lv_textarea_add_char(ta, '5');
    EXPECT_EQ("1.5", text());
}

TEST_F(TextArea, InsertEventComesForEveryLetterAlsoThoseTheLimitAndFilterRefuse) {
    static std::vector<std::string> seen;
    seen.clear();
    lv_obj_add_event_cb(
        ta, [](lv_event_t *e) { seen.push_back(static_cast<const char *>(lv_event_get_param(e))); },
        LV_EVENT_INSERT, nullptr);
    lv_textarea_set_max_length(ta, 3);
    lv_textarea_set_accepted_chars(ta, "0123456789");
    // Sends one event for each letter, not one for the whole string. The a is refused by the
    // filter and the later 4 by the limit, yet both are heard.
    lv_textarea_add_text(ta, "1a23");
    lv_textarea_add_char(ta, '4');  // over the limit
    EXPECT_EQ("123", text());
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "a", "2", "3", "4"}));
}

TEST_F(TextArea, NegativeCursorPositionCountsFromTheEnd) {
    struct Case {
        int32_t pos;
        uint32_t expected;
    };
    lv_textarea_set_text(ta, "abcde");
    // The text has 5 letters, so -1 gives 4, in front of the last letter and not behind it. -9
    // would give -4 and is clamped to 0.
    for (const Case &c : {Case{-1, 4}, Case{-2, 3}, Case{-5, 0}, Case{-9, 0}}) {
        SCOPED_TRACE(c.pos);
        // Moves the cursor away first: after -5 it already stands at 0, and -9 would pass without
        // doing anything.
        lv_textarea_set_cursor_pos(ta, 2);
        lv_textarea_set_cursor_pos(ta, c.pos);
        EXPECT_EQ(lv_textarea_get_cursor_pos(ta), c.expected);
    }
}

TEST_F(TextArea, PlaceholderShowsOnlyWhileEmpty) {
    // Without padding, border or background, the text starts in the top left corner, where the
    // pixels are counted.
    lv_obj_remove_style_all(ta);
    lv_obj_set_size(ta, 200, 60);
    lv_obj_set_style_text_font(ta, lv_font_default(), 0);
    lv_obj_set_style_text_color(ta, lv_color_hex(0xFF0000), LV_PART_TEXTAREA_PLACEHOLDER);
    lv_textarea_set_placeholder_text(ta, "MMMM");
    // Draws at once instead of waiting for the refresh timer, so that the flushed pixels can be
    // read.
    lv_refr_now(nullptr);
    // Counts clearly red pixels in the top left 60 by 30. White fails on its green and black on
    // its red, so only the placeholder's colour counts and the letter typed later does not.
    auto red_pixels = [&] {
        int n = 0;
        for (int y = 0; y < 30; y++)
            for (int x = 0; x < 60; x++)
                if (disp.pixel(x, y).ch.red > 128 && disp.pixel(x, y).ch.green < 64) n++;
        return n;
    };
    EXPECT_GT(red_pixels(), 20);
    lv_textarea_set_text(ta, "a");
    lv_refr_now(nullptr);
    EXPECT_EQ(0, red_pixels());
}
}  // namespace
