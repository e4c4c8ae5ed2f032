// The window list of the real pinnit.exe, shown from its icon and used with the mouse.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "peimage.h"
#include "screen.h"
#include "testwindow.h"
#include "res/resource.h"

namespace {

const RECT ON_SCREEN = {100, 100, 300, 200};

// Read from the z-order, not the picture: Wine draws the window activated last over
// one another process pinned, though its window manager has the pinned one on top.
bool Topmost(HWND window)
{
    DrainMessages();
    return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// Double-clicks the window's row and waits for the window to reach the band.
bool ToggleByDoubleClick(HWND list, HWND window, bool topmostAfter)
{
    int row = RowOf(list, window);
    if (row < 0)
        return false;
    DoubleClick(RowPoint(list, row));
    return WaitUntil([&] { return Topmost(window) == topmostAfter; });
}

// Wine's Notepad, a program of its own; on 64-bit Windows the 64-bit one, which
// a 32-bit program finds under sysnative.
struct OtherProgram
{
    PROCESS_INFORMATION process = {};
    HWND hwnd = NULL;

    OtherProgram()
    {
        BOOL wow64 = FALSE;
        IsWow64Process(GetCurrentProcess(), &wow64);
        char commandLine[] = "notepad.exe";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        if (CreateProcessA(wow64 ? "C:\\windows\\sysnative\\notepad.exe" : "C:\\windows\\system32\\notepad.exe",
                           commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &process))
            hwnd = WaitForVisibleWindow("Notepad", process.dwProcessId, 6 * WAIT_MS);
    }
    ~OtherProgram()
    {
        if (process.hProcess == NULL)
            return;
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, WAIT_MS);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    OtherProgram(const OtherProgram &) = delete;
    OtherProgram &operator=(const OtherProgram &) = delete;
};

INT_PTR CALLBACK Unhandled(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// A list box made from pinnit's template, holding the rows of pinnit's, at the top left.
struct SameRows
{
    HMODULE exe = LoadLibraryExA(ExecutableBeside("pinnit.exe").c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    HWND dialog = CreateDialogParamA(exe, MAKEINTRESOURCEA(IDD_WINDOWLIST), NULL, Unhandled, 0);
    HWND list = GetDlgItem(dialog, IDC_WINDOWLIST);

    explicit SameRows(HWND of)
    {
        int count = int(SendMessageA(of, LB_GETCOUNT, 0, 0));
        for (int row = 0; row < count; row++)
            SendMessageA(list, LB_ADDSTRING, 0, LPARAM(RowText(of, row).c_str()));
        SendMessageA(list, LB_SETTOPINDEX, SendMessageA(of, LB_GETTOPINDEX, 0, 0), 0);
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    ~SameRows()
    {
        DestroyWindow(dialog);
        FreeLibrary(exe);
    }
};

// What the screen shows of a row, inside the edge a focus rectangle takes.
std::vector<COLORREF> RowPixels(HWND list, int row)
{
    RECT rect = {};
    SendMessageA(list, LB_GETITEMRECT, row, LPARAM(&rect));
    MapWindowPoints(list, NULL, reinterpret_cast<POINT *>(&rect), 2);
    InflateRect(&rect, -1, -1);
    return ScreenPixels(rect);
}

// The rows that show in pinnit's list box and look otherwise than in the test's with the
// same rows: all of them in a list never drawn, most in one that shows an earlier build.
std::string RowsNotDrawn(HWND list, HWND same)
{
    RECT client, rect;
    GetClientRect(list, &client);
    std::string rows;
    int count = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int row = int(SendMessageA(list, LB_GETTOPINDEX, 0, 0)); row < count; row++)
        if (SendMessageA(list, LB_GETITEMRECT, row, LPARAM(&rect)) != LB_ERR && rect.bottom <= client.bottom &&
            RowPixels(list, row) != RowPixels(same, row))
            rows += " " + std::to_string(row);
    return rows;
}

using WindowListE2E = PinnitTest;

} // namespace

TEST_F(WindowListE2E, LeftClickShowsTheListAtTheCornerAboveTheTaskbar)
{
    TestWindow other("pinnit e2e other process", true, 0, ON_SCREEN);
    HWND dialog = pinnit.ShowList();
    ASSERT_NE(nullptr, dialog);

    RECT frame, taskbar, workArea;
    GetWindowRect(dialog, &frame);
    GetWindowRect(FindWindowA("Shell_TrayWnd", NULL), &taskbar);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
    EXPECT_EQ(workArea.right, frame.right);
    EXPECT_EQ(workArea.bottom, frame.bottom) << "the list sits at the work area's corner";
    // Wine 10's virtual desktop counts the taskbar into the work area; Windows and Wine 8 do not.
    if (workArea.bottom < GetSystemMetrics(SM_CYSCREEN))
    {
        EXPECT_EQ(taskbar.top, frame.bottom) << "the list's bottom edge sits on the taskbar";
    }
    EXPECT_TRUE(Topmost(dialog));
    EXPECT_EQ(dialog, GetForegroundWindow());

    HWND list = GetDlgItem(dialog, IDC_WINDOWLIST);
    EXPECT_GE(RowOf(list, other.hwnd), 0) << "another process's window is listed";
    EXPECT_GE(RowOf(list, dialog), 0) << "the list lists itself";
    EXPECT_LT(RowOf(list, pinnit.MainWindow()), 0) << "the hidden main window is not listed";
    EXPECT_EQ(LB_ERR, SendMessageA(list, LB_GETCURSEL, 0, 0));
}

TEST_F(WindowListE2E, DoubleClickPinsAndUnpinsAndSelectingChangesNothing)
{
    TestWindow target("pinnit e2e target", true, 0, ON_SCREEN);
    HWND dialog = pinnit.ShowList();
    ASSERT_NE(nullptr, dialog);
    HWND list = GetDlgItem(dialog, IDC_WINDOWLIST);
    int row = RowOf(list, target.hwnd);
    ASSERT_GE(row, 0);

    Click(RowPoint(list, row));
    PressKey(VK_DOWN);
    PressKey(VK_UP);
    EXPECT_FALSE(Topmost(target.hwnd)) << "a click and the arrow keys only select";

    EXPECT_TRUE(ToggleByDoubleClick(list, target.hwnd, true)) << "first double-click pins";
    EXPECT_TRUE(ToggleByDoubleClick(list, target.hwnd, false)) << "second double-click unpins";
}

TEST_F(WindowListE2E, CloseHidesTheListAndTheNextClickReadsItAfresh)
{
    HWND dialog = pinnit.ShowList();
    ASSERT_NE(nullptr, dialog);
    ASSERT_EQ(HTCLOSE, SendMessageA(dialog, WM_NCHITTEST, 0, MAKELPARAM(CloseButtonPoint(dialog).x, CloseButtonPoint(dialog).y)));
    Click(CloseButtonPoint(dialog));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(dialog); })) << "close hides the list";
    EXPECT_TRUE(IsWindow(dialog)) << "and does not destroy it";

    TestWindow later("pinnit e2e created later", true, 0, ON_SCREEN);
    ASSERT_EQ(dialog, pinnit.ShowList());
    HWND list = GetDlgItem(dialog, IDC_WINDOWLIST);
    EXPECT_GE(RowOf(list, later.hwnd), 0);
    // The test's list box shows its text first, or two blank boxes could pass for drawn.
    SameRows same(list);
    std::vector<COLORREF> pixels;
    ASSERT_TRUE(WaitUntil([&] {
        pixels = RowPixels(same.list, int(SendMessageA(same.list, LB_GETTOPINDEX, 0, 0)));
        return std::adjacent_find(pixels.begin(), pixels.end(), std::not_equal_to<>()) != pixels.end();
    })) << "the test's own list box shows no text";
    std::string rows;
    EXPECT_TRUE(WaitUntil([&] { return (rows = RowsNotDrawn(list, same.list)).empty(); }))
        << "rows not drawn as a list box draws them:" << rows;
}

TEST_F(WindowListE2E, EscapeEnterAndTabLeaveTheListOpen)
{
    HWND dialog = pinnit.ShowList();
    ASSERT_NE(nullptr, dialog);
    for (WORD key : {VK_ESCAPE, VK_RETURN, VK_TAB})
    {
        PressKey(key);
        EXPECT_TRUE(IsWindowVisible(dialog)) << "key 0x" << std::hex << key;
    }
    EXPECT_TRUE(pinnit.Running());
}

TEST_F(WindowListE2E, AnotherProgramsWindowIsListedByTitlePinnedUnpinnedAndToggledWhileItHangs)
{
    OtherProgram notepad;
    ASSERT_NE(nullptr, notepad.hwnd);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_EQ(wow64 != FALSE, Is64BitProcess(notepad.process.hProcess))
        << "on 64-bit Windows the other program is a 64-bit one";
    HWND dialog = pinnit.ShowList();
    ASSERT_NE(nullptr, dialog);
    HWND list = GetDlgItem(dialog, IDC_WINDOWLIST);
    int row = RowOf(list, notepad.hwnd);
    ASSERT_GE(row, 0);
    EXPECT_EQ(WindowText(notepad.hwnd), RowText(list, row));
    EXPECT_NE("", RowText(list, row));

    EXPECT_TRUE(ToggleByDoubleClick(list, notepad.hwnd, true)) << "first double-click pins";
    EXPECT_TRUE(ToggleByDoubleClick(list, notepad.hwnd, false)) << "second double-click unpins";

    // Hung: pinnit must still handle real input, which only its own message loop can
    // (a thread blocked in a sent message still answers messages sent to it).
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(notepad.hwnd, NULL));
    ASSERT_NE(DWORD(-1), SuspendThread(thread));
    DoubleClick(RowPoint(list, row));
    EXPECT_FALSE(Topmost(notepad.hwnd)) << "a hung window cannot restack itself";
    Click(CloseButtonPoint(dialog));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(dialog); }, 1000))
        << "pinnit did not handle a click on its close button within a second";
    ResumeThread(thread);
    CloseHandle(thread);
    EXPECT_TRUE(WaitUntil([&] { return Topmost(notepad.hwnd); })) << "the request is carried out once the window answers";
}
