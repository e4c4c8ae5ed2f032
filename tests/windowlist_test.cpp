// The window list on a real dialog made from pinnit's own template.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ledger.h"
#include "testwindow.h"
#include "windowlist/windowlist.h"

namespace {

// A row as read back from the list box: its text and the window handle kept as its item data.
struct Row
{
    std::string text;
    HWND window;
};

// Reads each row of the list dialog's control 1005, which the dialog's own test checks is
// g_hWindowList. For each row it takes the text length, then the text, then the item data.
std::vector<Row> Rows()
{
    std::vector<Row> rows;
    HWND list = GetDlgItem(ListDialog(), 1005);
    int count = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; i++)
    {
        // The string is sized from LB_GETTEXTLEN, so LB_GETTEXT fills exactly that many
        // characters.
        std::string text(SendMessageA(list, LB_GETTEXTLEN, i, 0), '\0');
        SendMessageA(list, LB_GETTEXT, i, LPARAM(&text[0]));
        rows.push_back({text, HWND(SendMessageA(list, LB_GETITEMDATA, i, 0))});
    }
    return rows;
}

// Reads the live WS_EX_TOPMOST bit rather than anything pinnit keeps, so the tests compare
// pinnit's flags against the window's real state.
bool Topmost(HWND window)
{
    return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// A title that is always a little longer than its length was last reported.
int growingLength = 40;

// Stands in for the STATIC window procedure. Its title is "pinnit test growing " (20 characters)
// followed by growingLength g's. It reports only growingLength, so the real title is always 20
// characters longer than the length just given.
LRESULT CALLBACK GrowingTitleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_GETTEXTLENGTH:
        // The pre-increment raises the answer at every query, so a buffer sized from any earlier
        // reading is already short. Example: the first query answers 41 while the title holds 61
        // characters.
        return ++growingLength;
    case WM_GETTEXT:
    {
        std::string title = "pinnit test growing " + std::string(growingLength, 'g');
        // lstrcpynA copies at most wParam - 1 characters and then a null, and lstrlenA returns how
        // many were copied. A 42-byte buffer gets 41 characters.
        return lstrlenA(lstrcpynA(LPSTR(lParam), title.c_str(), int(wParam)));
    }
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// A title whose length is misreported: by `extra` characters too many at every
// reading (as Windows may report it on a double-byte code page), or, for a
// title that changed while it was read, by `firstExtra` at the first only.
struct MisreportedTitle
{
    // The real title, which is always the one the window was created with.
    std::string title;
    // readings counts the length queries answered so far. firstExtra is added to the first answer
    // and extra to every later one.
    int firstExtra, extra, readings;
};

// Finds its MisreportedTitle through GWLP_USERDATA, which must be set before this procedure is
// installed, because m is used without a check.
LRESULT CALLBACK MisreportedTitleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *m = reinterpret_cast<MisreportedTitle *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    switch (message)
    {
    case WM_GETTEXTLENGTH:
        // The post-increment makes only the first query add firstExtra. For the 33-character
        // "length reported twice" title, every answer is 66. For the 37-character "changed while
        // it was read" title, the first answer is 32 and later answers are 37.
        return LRESULT(m->title.size()) + (m->readings++ == 0 ? m->firstExtra : m->extra);
        return lstrlenA(lstrcpynA(LPSTR(lParam), m->title.c_str(), int(wParam)));
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// The dialog's list box, answering LB_GETTEXTLEN with twice a row's length, as an
// ANSI list box on a double-byte code page may.
WNDPROC listBoxProc;

// Passes every message on to the list box's saved procedure. Only a positive LB_GETTEXTLEN answer
// is doubled, so 0 and LB_ERR come back unchanged.
LRESULT CALLBACK DoubledRowLengthProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = CallWindowProcA(listBoxProc, hwnd, message, wParam, lParam);
    return message == LB_GETTEXTLEN && result > 0 ? 2 * result : result;
}

// Subclasses the list box for as long as the object lives. The list member is initialized before
// the constructor body runs, and the destructor puts back the procedure saved in listBoxProc.
struct DoubledRowLengths
{
    HWND list = GetDlgItem(ListDialog(), 1005);
    DoubledRowLengths() { listBoxProc = WNDPROC(SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(DoubledRowLengthProc))); }
    ~DoubledRowLengths() { SetWindowLongPtrA(list, GWLP_WNDPROC, LONG_PTR(listBoxProc)); }
};

} // namespace

// A window is listed only when it is visible and its title length is above zero; a visible window
// with an empty title is left out.
TEST(WindowListRules, OnlyVisibleTitledWindowsAreListed)
{
    EXPECT_TRUE(IsListedWindow(TRUE, 1));
    EXPECT_TRUE(IsListedWindow(TRUE, 5000));
    EXPECT_FALSE(IsListedWindow(TRUE, 0));
    EXPECT_FALSE(IsListedWindow(FALSE, 1));
    EXPECT_FALSE(IsListedWindow(FALSE, 0));
}

// The current flag picks the band: 0 asks for HWND_TOPMOST and 1 for HWND_NOTOPMOST.
// SWP_ASYNCWINDOWPOS has Windows post the change to the window's thread instead of waiting for it.
TEST(WindowListRules, ToggleFlipsTheBandAndNeverWaitsForAnotherThread)
{
    EXPECT_EQ(HWND_TOPMOST, ToggleInsertAfter(0));
    EXPECT_EQ(HWND_NOTOPMOST, ToggleInsertAfter(1));
    EXPECT_EQ(UINT(SWP_NOMOVE | SWP_NOSIZE), ToggleFlags(FALSE));
    EXPECT_EQ(UINT(SWP_NOMOVE | SWP_NOSIZE | SWP_ASYNCWINDOWPOS), ToggleFlags(TRUE));
}

TEST(WindowListRules, DialogGoesToTheWorkAreasBottomRightWhereverTheTaskbarIs)
{
    // Only the frame's size matters, not its position. Each corner is the work area's right minus
    // 277 and bottom minus 297. Bottom taskbar: 1024 - 277 = 747 and 680 - 297 = 383. Right
    // taskbar: 964 - 277 = 687.
    const RECT frame = {100, 200, 377, 497}; // 277 x 297, wherever it is now
    struct Case { const char *taskbar; RECT workArea; POINT expected; } const cases[] = {
        {"bottom", {0, 0, 1024, 680}, {747, 383}},
        {"top", {0, 20, 1024, 700}, {747, 403}},
        {"left", {60, 0, 1024, 700}, {747, 403}},
        {"right", {0, 0, 964, 700}, {687, 403}},
    };
    for (const Case &c : cases)
    {
        POINT at = CornerPosition(&frame, &c.workArea);
        EXPECT_EQ(std::make_pair(c.expected.x, c.expected.y), std::make_pair(at.x, at.y)) << "taskbar at the " << c.taskbar;
    }
}

TEST(WindowList, ListsEveryVisibleTitledWindowWholeWithItsHandle)
{
    // Twelve characters are "pinnit test ", so the last three titles are 259, 260 and 5000
    // characters long. The twins share a title but must still get a row each, and the high bytes
    // must come back byte for byte.
    struct Case { std::string title; bool visible; bool listed; } const cases[] = {
        {"pinnit test hidden", false, false},
        {"", true, false},
        {"pinnit test twin", true, true},
        {"pinnit test twin", true, true},
        {"pinnit test caf\xE9 \x80 \xFF\xC4", true, true},
        {"pinnit test " + std::string(259 - 12, 'a'), true, true},
        {"pinnit test " + std::string(260 - 12, 'b'), true, true},
        {"pinnit test " + std::string(5000 - 12, 'c'), true, true},
    };
    // TestWindow can be neither copied nor moved, so the windows are held by pointer, with
    // windows[i] belonging to cases[i].
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (const Case &c : cases)
        windows.push_back(std::make_unique<TestWindow>(c.title.c_str(), c.visible));

    RebuildWindowList(ListDialog());
    std::vector<Row> rows = Rows();
    std::map<HWND, std::string> listed;
    for (const Row &row : rows)
    {
        // Keys rows by handle, so a window listed twice is caught even when two windows share a
        // title. substr keeps the long titles out of the message.
        EXPECT_EQ(0u, listed.count(row.window)) << "listed twice: " << row.text.substr(0, 40);
        listed[row.window] = row.text;
    }
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE("window " + std::to_string(i) + " (" + std::to_string(cases[i].title.size()) + " characters)");
        ASSERT_EQ(cases[i].listed, listed.count(windows[i]->hwnd) == 1);
        if (cases[i].listed)
        {
            EXPECT_EQ(cases[i].title, listed[windows[i]->hwnd]);
        }
    }
    // After a build no row is selected, so a toggle straight after a build touches nothing.
    EXPECT_EQ(LB_ERR, SendMessageA(g_hWindowList, LB_GETCURSEL, 0, 0)) << "no row selected after a build";
    ASSERT_NE(nullptr, g_topmostFlags);
    EXPECT_EQ(GetDlgItem(ListDialog(), 1005), g_hWindowList);
}

TEST(WindowList, OneToggleAlwaysFlipsAWindowAndABuildStartsFromItsRealState)
{
    TestWindow plain("pinnit test plain");
    TestWindow onTop("pinnit test on top", true, WS_EX_TOPMOST);
    ASSERT_TRUE(Topmost(onTop.hwnd));

    RebuildWindowList(ListDialog());
    int plainRow = RowOf(plain.hwnd), onTopRow = RowOf(onTop.hwnd);
    ASSERT_GE(plainRow, 0);
    ASSERT_GE(onTopRow, 0);
    // A build reads each window's real band: 0 for the plain window and 1 for the one created
    // topmost.
    EXPECT_EQ(0, g_topmostFlags[plainRow]);
    EXPECT_EQ(1, g_topmostFlags[onTopRow]);

    // No row is selected here.
    ToggleSelectedRow();
    EXPECT_FALSE(Topmost(plain.hwnd)) << "nothing selected: nothing toggled";
    EXPECT_TRUE(Topmost(onTop.hwnd)) << "nothing selected: nothing toggled";

    SendMessageA(g_hWindowList, LB_SETCURSEL, plainRow, 0);
    ToggleSelectedRow();
    EXPECT_TRUE(Topmost(plain.hwnd)) << "first toggle pins";
    EXPECT_EQ(1, g_topmostFlags[plainRow]);
    ToggleSelectedRow();
    EXPECT_FALSE(Topmost(plain.hwnd)) << "second toggle unpins";
    EXPECT_EQ(0, g_topmostFlags[plainRow]);

    SendMessageA(g_hWindowList, LB_SETCURSEL, onTopRow, 0);
    ToggleSelectedRow();
    EXPECT_FALSE(Topmost(onTop.hwnd)) << "a window already on top comes down with one toggle";

    // Pinned, then listed again: the new build knows it is on top.
    SendMessageA(g_hWindowList, LB_SETCURSEL, plainRow, 0);
    ToggleSelectedRow();
    RebuildWindowList(ListDialog());
    plainRow = RowOf(plain.hwnd);
    ASSERT_GE(plainRow, 0);
    EXPECT_EQ(1, g_topmostFlags[plainRow]);
    SendMessageA(g_hWindowList, LB_SETCURSEL, plainRow, 0);
    ToggleSelectedRow();
    EXPECT_FALSE(Topmost(plain.hwnd)) << "pinned before the rebuild, one toggle unpins";

    // Row plainRow is still selected, so with the flags released a toggle must do nothing even
    // with a selection.
    ReleaseTopmostFlags();
    EXPECT_EQ(nullptr, g_topmostFlags);
    ToggleSelectedRow();
    EXPECT_FALSE(Topmost(plain.hwnd)) << "without flags a toggle does nothing";
}

TEST(WindowList, ATitleThatGrowsAtEveryReadIsListedCut)
{
    TestWindow growing("pinnit test growing");
    SetWindowLongPtrA(growing.hwnd, GWLP_WNDPROC, LONG_PTR(GrowingTitleProc));

    RebuildWindowList(ListDialog());
    int row = RowOf(growing.hwnd);
    ASSERT_GE(row, 0) << "a window whose title keeps growing must still be listed";
    // The expected text totals growingLength characters, which is the last length reported while
    // the list was built.
    EXPECT_EQ("pinnit test growing " + std::string(growingLength - 20, 'g'), Rows()[row].text)
        << "cut to the length last asked for";
}

TEST(WindowList, ATitleWhoseLengthIsMisreportedIsListedWhole)
{
    MisreportedTitle cases[] = {
        {"pinnit test length reported twice", 33, 33, 0},
        {"pinnit test changed while it was read", -5, 0, 0},
    };
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (MisreportedTitle &c : cases)
    {
        windows.push_back(std::make_unique<TestWindow>(c.title.c_str()));
        // The data pointer goes in before the procedure that reads it.
        SetWindowLongPtrA(windows.back()->hwnd, GWLP_USERDATA, LONG_PTR(&c));
        SetWindowLongPtrA(windows.back()->hwnd, GWLP_WNDPROC, LONG_PTR(MisreportedTitleProc));
    }

    RebuildWindowList(ListDialog());
    for (size_t i = 0; i < std::size(cases); i++)
    {
        int row = RowOf(windows[i]->hwnd);
        ASSERT_GE(row, 0) << cases[i].title << ": not listed";
        // Reports how many times the length was asked for, to show which answer the build acted
        // on.
        EXPECT_EQ(cases[i].title, Rows()[row].text) << "after " << cases[i].readings << " readings of its length";
    }
}

// Also with the row lengths overstated, as on Chinese, Japanese and Korean Windows.
TEST(WindowList, RowsAnotherProgramAddsRemovesOrChangesAreNeverToggled)
{
    // The second pass subclasses the list so every row length reads as double; the optional undoes
    // this at the end of the pass.
    for (bool overstated : {false, true})
    {
        SCOPED_TRACE(overstated ? "row lengths overstated" : "row lengths exact");
        std::optional<DoubledRowLengths> doubled;
        if (overstated)
            doubled.emplace();
        // above starts topmost and gone is about to be removed. changed will have its row
        // repointed, and below sorts after the built rows. unlisted is hidden, so the build gives
        // it no row.
        TestWindow above("pinnit test a above", true, WS_EX_TOPMOST), gone("pinnit test a gone"),
            changed("pinnit test b changed"), below("pinnit test d below"), unlisted("pinnit test unlisted", false);
        RebuildWindowList(ListDialog());
        // The start index -1 searches the whole list.
        auto find = [](const char *text) { return SendMessageA(g_hWindowList, LB_FINDSTRINGEXACT, -1, LPARAM(text)); };
        auto point = [](LRESULT row, HWND window) { SendMessageA(g_hWindowList, LB_SETITEMDATA, row, LPARAM(window)); };

        // What another program can do to the list box: put in rows that sort first,
        // between the build's and last, pointing at windows listed or not; point a
        // built row elsewhere; take a built row out.
        point(SendMessageA(g_hWindowList, LB_ADDSTRING, 0, LPARAM("!")), unlisted.hwnd);
        point(SendMessageA(g_hWindowList, LB_ADDSTRING, 0, LPARAM("pinnit test c between")), above.hwnd);
        point(SendMessageA(g_hWindowList, LB_ADDSTRING, 0, LPARAM("zzzz added by another program")), below.hwnd);
        point(find("pinnit test b changed"), unlisted.hwnd);
        // Deleting a row moves every later row up by one, so row indexes no longer match those of
        // the build.
        SendMessageA(g_hWindowList, LB_DELETESTRING, find("pinnit test a gone"), 0);

        for (const char *text : {"!", "pinnit test c between", "zzzz added by another program", "pinnit test b changed"})
        {
            SendMessageA(g_hWindowList, LB_SETCURSEL, find(text), 0);
            // Two toggles in a row: if either one acted, a window would end up pinned or unpinned,
            // and the check would fail after it.
            for (int toggle = 1; toggle <= 2; toggle++)
            {
                ToggleSelectedRow();
                EXPECT_TRUE(Topmost(above.hwnd) && !Topmost(changed.hwnd) && !Topmost(below.hwnd) && !Topmost(unlisted.hwnd))
                    << "toggle " << toggle << " of \"" << text << "\", a row the build did not make as it is";
            }
        }
        // "d below" was built, but its index has shifted since the build, and it must still reach
        // its own window and flag.
        SendMessageA(g_hWindowList, LB_SETCURSEL, find("pinnit test d below"), 0);
        ToggleSelectedRow();
        EXPECT_TRUE(Topmost(below.hwnd)) << "a built row below the others pins its own window";
        ToggleSelectedRow();
        EXPECT_FALSE(Topmost(below.hwnd)) << "and unpins it with its own flag";
        EXPECT_TRUE(Topmost(above.hwnd));
    }
}

namespace {

// What showing the list asks of its dialog, in order; all but the foreground passed on.
BOOL WINAPI RecordShowWindow(HWND hwnd, int how)
{
    ledger::asked.push_back(ledger::Call("ShowWindow", hwnd, how));
    return LEDGER_REPLACED(ShowWindow)(hwnd, how);
}

BOOL WINAPI RecordSetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    // Only calls asking for HWND_TOPMOST are recorded, so other repositioning stays out of the
    // expected order.
    if (after == HWND_TOPMOST)
        ledger::asked.push_back(ledger::Call("SetWindowPos", hwnd, after, flags));
    return LEDGER_REPLACED(SetWindowPos)(hwnd, after, x, y, cx, cy, flags);
}

LRESULT WINAPI RecordSendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only messages sent to the list dialog are recorded; traffic with other windows is passed
    // through unseen.
    if (hwnd == g_hWindowListDlg)
        ledger::asked.push_back(ledger::Call("SendMessageA", hwnd, message, wParam, lParam));
    return LEDGER_REPLACED(SendMessageA)(hwnd, message, wParam, lParam);
}

} // namespace

// Windows gives the foreground only to a process that asks for it while it may (just
// after the click on its icon): shown alone, the list could leave the keys elsewhere.
TEST(WindowList, EveryShowAsksForTheForegroundBeforeTheListIsMadeTopmostAndRebuilt)
{
    // The dialog is made before the redirects are in place, so its creation adds nothing to what
    // is recorded.
    HWND dialog = ListDialog();
    ImportRedirect show("ShowWindow", RecordShowWindow), foreground("SetForegroundWindow", ledger::NoteSetForegroundWindow),
        position("SetWindowPos", RecordSetWindowPos), send("SendMessageA", RecordSendMessage);
    ASSERT_TRUE(show.original && foreground.original && position.original && send.original);
    // The same four calls, in the same order, are expected whether the list starts hidden or
    // already shown.
    for (const char *when : {"hidden", "shown already"})
    {
        ledger::asked.clear();
        ShowWindowList();
        EXPECT_EQ((std::vector<std::string>{ledger::Call("ShowWindow", dialog, SW_SHOW),
                                            ledger::Call("SetForegroundWindow", dialog),
                                            ledger::Call("SetWindowPos", dialog, HWND_TOPMOST, SWP_NOMOVE | SWP_NOSIZE),
                                            ledger::Call("SendMessageA", dialog, WM_SHOWWINDOW, 0, 0)}),
                  ledger::asked) << "the list " << when;
    }
    // Closes the list so later tests start with it put away.
    SendMessageA(g_hWindowListDlg, WM_CLOSE, 0, 0);
}
