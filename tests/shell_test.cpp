// The main window's dispatch rules and the start-up failure paths.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "ledger.h"
#include "app/app.h"
#include "res/resource.h"

TEST(Dispatch, TrayCallbackActsOnlyOnButtonReleases)
{
    struct Case { LPARAM message; TrayAction action; } const cases[] = {
        {WM_LBUTTONUP, TRAY_ACTION_SHOW_LIST},
        {WM_RBUTTONUP, TRAY_ACTION_SHOW_MENU},
        {WM_LBUTTONDOWN, TRAY_ACTION_NONE},
        {WM_RBUTTONDOWN, TRAY_ACTION_NONE},
        {WM_LBUTTONDBLCLK, TRAY_ACTION_NONE},
        {WM_MOUSEMOVE, TRAY_ACTION_NONE},
        {WM_CONTEXTMENU, TRAY_ACTION_NONE},
        // lParam is compared whole: a release with anything in the high word is not one.
        {MAKELPARAM(WM_LBUTTONUP, TRAY_ICON_UID), TRAY_ACTION_NONE},
        {MAKELPARAM(WM_RBUTTONUP, 1), TRAY_ACTION_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.action, TrayActionFor(c.message)) << "lParam 0x" << std::hex << c.message;
}

TEST(Dispatch, MenuCommandsAreReadFromTheLowWord)
{
    struct Case { WPARAM wParam; MenuAction action; } const cases[] = {
        {IDM_EXIT, MENU_ACTION_EXIT},
        {IDM_ABOUT, MENU_ACTION_ABOUT},
        {MAKEWPARAM(IDM_EXIT, 1), MENU_ACTION_EXIT},
        {MAKEWPARAM(IDM_ABOUT, 1), MENU_ACTION_ABOUT},
        {IDOK, MENU_ACTION_NONE},
        {IDC_WINDOWLIST, MENU_ACTION_NONE},
        {0, MENU_ACTION_NONE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.action, MenuActionFor(c.wParam)) << "wParam 0x" << std::hex << c.wParam;
}

TEST(Dispatch, ARefusedIconIsAskedForAgainForTwoMinutesWhileThereIsATaskbar)
{
    struct Case { BOOL taskbar; int failedAdds; IconRetry retry; UINT waitMs; } const cases[] = {
        {FALSE, 1, ICON_WAIT_FOR_TASKBAR, 0}, {FALSE, 8, ICON_WAIT_FOR_TASKBAR, 0},
        {TRUE, 1, ICON_RETRY_LATER, 1000}, {TRUE, 2, ICON_RETRY_LATER, 2000},
        {TRUE, 5, ICON_RETRY_LATER, 16000}, {TRUE, 6, ICON_RETRY_LATER, 30000},
        {TRUE, 8, ICON_RETRY_LATER, 30000}, {TRUE, 9, ICON_GIVE_UP, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.failedAdds) + " refused adds" + (c.taskbar ? "" : ", no taskbar"));
        EXPECT_EQ(c.retry, IconRetryAfter(c.taskbar, c.failedAdds));
        if (c.retry == ICON_RETRY_LATER)
        {
            EXPECT_EQ(c.waitMs, IconRetryWait(c.failedAdds));
        }
    }
}

namespace {

// What pinnit asks of a stand-in for the shell and its taskbar. A refusing shell
// fails every request; a late one takes the add but answers it as failed, as a
// busy shell does once the caller has stopped waiting. The retries' timers run at
// once instead of after their waits.
using ShellRequest = std::tuple<DWORD, HWND, UINT, UINT>; // request, window, icon, flags
using FilterRequest = std::tuple<HWND, UINT, DWORD>;       // window, message, action
struct StandInShell
{
    bool addsLate, offersFilterEx, hasIcon;
    std::vector<ShellRequest> requests;
    std::vector<FilterRequest> filters;
    std::vector<std::string> tips;
    std::vector<HICON> added, released;
    std::vector<UINT> waits;
} shell;

size_t Asked(DWORD request)
{
    return std::count_if(shell.requests.begin(), shell.requests.end(), [&](auto &r) { return std::get<0>(r) == request; });
}

HWND WINAPI FindStandInTaskbar(LPCSTR className, LPCSTR title)
{
    if (className != NULL && lstrcmpA(className, "Shell_TrayWnd") == 0)
        return GetDesktopWindow();
    return LEDGER_REPLACED(FindWindowA)(className, title);
}

BOOL WINAPI StandInNotifyIcon(DWORD request, NOTIFYICONDATAA *nid)
{
    shell.requests.push_back({request, nid->hWnd, nid->uID, nid->uFlags});
    if (request == NIM_ADD)
    {
        shell.tips.push_back(std::string(nid->szTip, strnlen(nid->szTip, 64)));
        shell.added.push_back(nid->hIcon);
        shell.hasIcon = shell.addsLate;
        return FALSE;
    }
    bool had = shell.hasIcon;
    shell.hasIcon = had && request != NIM_DELETE;
    return had;
}

UINT_PTR WINAPI RecordRetryTimer(HWND hwnd, UINT_PTR id, UINT waitMs, TIMERPROC proc)
{
    if (hwnd != NULL && id == ICON_RETRY_TIMER)
        shell.waits.push_back(waitMs), waitMs = 0;
    return LEDGER_REPLACED(SetTimer)(hwnd, id, waitMs, proc);
}

BOOL WINAPI RecordDestroyIcon(HICON icon)
{
    shell.released.push_back(icon);
    return LEDGER_REPLACED(DestroyIcon)(icon);
}

BOOL WINAPI RecordFilterEx(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT)
{
    shell.filters.push_back({hwnd, message, action});
    return TRUE;
}

BOOL WINAPI RecordFilter(UINT message, DWORD action)
{
    shell.filters.push_back({NULL, message, action});
    return TRUE;
}

// Offers the message filters of Windows 7 and later, or of Vista alone.
FARPROC WINAPI OfferFilters(HMODULE module, LPCSTR name)
{
    bool byName = HIWORD(name) != 0;
    if (byName && lstrcmpA(name, "ChangeWindowMessageFilterEx") == 0)
        return shell.offersFilterEx ? reinterpret_cast<FARPROC>(reinterpret_cast<void *>(RecordFilterEx)) : NULL;
    if (byName && lstrcmpA(name, "ChangeWindowMessageFilter") == 0)
        return reinterpret_cast<FARPROC>(reinterpret_cast<void *>(RecordFilter));
    return LEDGER_REPLACED(GetProcAddress)(module, name);
}

// WinMain's exit code, or -1 when an import could not be redirected.
int RunWinMainOnStandInShell(bool addsLate, bool offersFilterEx)
{
    shell = StandInShell{};
    shell.addsLate = addsLate, shell.offersFilterEx = offersFilterEx;
    ImportRedirect notify("Shell_NotifyIconA", StandInNotifyIcon), find("FindWindowA", FindStandInTaskbar),
        timer("SetTimer", RecordRetryTimer), destroy("DestroyIcon", RecordDestroyIcon),
        lookup("GetProcAddress", OfferFilters);
    if (!notify.original || !find.original || !timer.original || !destroy.original || !lookup.original)
        return -1;
    return RunWinMain();
}

// Takes the test's way out inside pinnit's loop, noting the removals made by then.
void (*wayOut)(HWND);
size_t removedOnReturn;

void CALLBACK TakeTheWayOut(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    wayOut(shell.requests.empty() ? NULL : std::get<1>(shell.requests.front()));
    removedOnReturn = Asked(NIM_DELETE);
}

// Ends a pinnit that a way out did not end.
void CALLBACK EndAStuckPinnit(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 99, 0);
}

BOOL WINAPI RecordTrackPopupMenu(HMENU, UINT, int, int, int, HWND owner, const RECT *)
{
    ledger::asked.push_back(ledger::Call("TrackPopupMenu", owner));
    return FALSE;
}

LRESULT CALLBACK RefuseWindowCreation(int code, WPARAM wParam, LPARAM lParam)
{
    return code == HCBT_CREATEWND ? 1 : CallNextHookEx(NULL, code, wParam, lParam);
}

} // namespace

TEST(Startup, FailsAtOnceWhenTheClassCannotBeRegisteredOrTheMainWindowCannotBeCreated)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "pinnit";
    ASSERT_NE(0, RegisterClassExA(&wc));
    EXPECT_NE(0, RunWinMain()) << "the class taken";

    HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseWindowCreation, NULL, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    int code = RunWinMain();
    UnhookWindowsHookEx(hook);
    EXPECT_NE(0, code) << "no window";
}

TEST(Startup, ARefusedIconIsAskedForWithItsTipUntilPinnitGivesUpAndEachHandleIsReleased)
{
    EXPECT_EQ(1, RunWinMainOnStandInShell(false, true));
    EXPECT_EQ((std::vector<UINT>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}), shell.waits);
    EXPECT_EQ(std::vector<std::string>(9, "pinnit"), shell.tips) << "the tip of every add";
    EXPECT_EQ(shell.added, shell.released) << "each add's icon released after it";
}

// Windows' shell keeps the icon of a window that is gone until the pointer passes
// over it, and Windows may end pinnit as soon as WM_ENDSESSION returns: every way
// out must remove the icon itself, and the session's end before it returns. The
// shell here took the add but answered it late, so pinnit must keep that icon and
// ask for nothing more; an elevated pinnit must let "TaskbarCreated" through.
TEST(Startup, EveryWayOutRemovesTheIconOnceAndAnAddAnsweredLateIsNotAskedForAgain)
{
    struct Way { const char *name; bool filterEx; int code; size_t removedOnReturn; void (*take)(HWND); } const ways[] = {
        {"Exit from the menu", true, 0, 1, [](HWND main) { SendMessageA(main, WM_COMMAND, IDM_EXIT, 0); }},
        {"WM_CLOSE", true, 0, 1, [](HWND main) { SendMessageA(main, WM_CLOSE, 0, 0); }},
        {"a quit another program posts", false, 7, 0,
         [](HWND) { PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0); }},
        {"the session ending", false, 0, 1, [](HWND main) { SendMessageA(main, WM_ENDSESSION, TRUE, 0); }},
    };
    const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    for (const Way &way : ways)
    {
        SCOPED_TRACE(way.name);
        wayOut = way.take;
        SetTimer(NULL, 0, 0, TakeTheWayOut);
        UINT_PTR guard = SetTimer(NULL, 0, 5000, EndAStuckPinnit);
        int code = RunWinMainOnStandInShell(true, way.filterEx);
        KillTimer(NULL, guard);
        MSG quit;
        while (PeekMessageA(&quit, NULL, WM_QUIT, WM_QUIT, PM_REMOVE))
            ;

        EXPECT_EQ(way.code, code);
        ASSERT_FALSE(shell.requests.empty()) << "nothing asked of the shell";
        HWND main = std::get<1>(shell.requests.front());
        EXPECT_FALSE(IsWindow(main)) << "main window left behind";
        EXPECT_EQ(1u, Asked(NIM_ADD)) << "an icon the shell has asked for again";
        EXPECT_EQ(std::vector<UINT>{}, shell.waits) << "a retry of an icon the shell has";
        EXPECT_EQ(way.removedOnReturn, removedOnReturn) << "removals when the way out returned";
        EXPECT_EQ(1u, Asked(NIM_DELETE));
        EXPECT_EQ(ShellRequest(NIM_DELETE, main, TRAY_ICON_UID, 0), shell.requests.back())
            << "the last request removes the icon by window and number alone";
        FilterRequest allowed = way.filterEx ? FilterRequest{main, taskbarCreated, MSGFLT_ALLOW}
                                             : FilterRequest{NULL, taskbarCreated, MSGFLT_ADD};
        ASSERT_EQ(1u, shell.filters.size()) << "message filter requests";
        EXPECT_EQ(allowed, shell.filters.front());
    }
}

TEST(TrayMenu, ClosingPostsTheMessageThatLetsTheNextRightClickOpenItAgain)
{
    HWND owner = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    {
        ImportRedirect track("TrackPopupMenu", RecordTrackPopupMenu),
            foreground("SetForegroundWindow", ledger::NoteSetForegroundWindow);
        ASSERT_TRUE(track.original && foreground.original);
        ledger::asked.clear();
        MainWndProc(owner, WM_TRAYNOTIFY, TRAY_ICON_UID, WM_RBUTTONUP);
    }

    // On Windows a menu whose owner is not in the foreground stays open when the user clicks elsewhere.
    EXPECT_EQ((std::vector<std::string>{ledger::Call("SetForegroundWindow", owner), ledger::Call("TrackPopupMenu", owner)}),
              ledger::asked);
    MSG msg;
    bool posted = false;
    while (PeekMessageA(&msg, owner, 0, 0, PM_REMOVE))
        posted = posted || msg.message == WM_NULL;
    EXPECT_TRUE(posted) << "no WM_NULL posted to the menu's owner after the menu closed";
    DestroyWindow(owner);
}
