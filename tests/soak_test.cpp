// Many rounds of what a user does all day, in-process, where the ledger sees every
// call that takes something and every call that gives it back.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "about/about.h"
#include "app/app.h"
#include "ledger.h"
#include "peimage.h"
#include "res/resource.h"
#include "testwindow.h"

namespace {

// As the shell does: a process handle only for a request that asks to keep one.
BOOL WINAPI OpenNothing(SHELLEXECUTEINFOA *request)
{
    bool keep = request->fMask & SEE_MASK_NOCLOSEPROCESS;
    request->hProcess = keep ? OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId()) : NULL;
    return TRUE;
}

BOOL WINAPI CloseTheMenuAtOnce(HMENU, UINT, int, int, int, HWND, const RECT *)
{
    ledger::calls["TrackPopupMenu"]++;
    return FALSE;
}

// A taskbar that refuses the icon, so that pinnit sets its timer to ask again, and
// has it once restarted: pinnit's count of refusals ends at 0, as it starts.
bool restarted;

BOOL WINAPI RefuseTheIconUntilRestarted(DWORD request, NOTIFYICONDATAA *)
{
    ledger::calls["Shell_NotifyIconA"]++;
    return restarted && request != NIM_ADD;
}

void CALLBACK RestartTheTaskbarAndExit(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(NULL, timer);
    restarted = true;
    HWND main = FindWindowA("pinnit", "pinnit");
    SendMessageA(main, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    SendMessageA(main, WM_COMMAND, IDM_EXIT, 0);
}

void Drain()
{
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

HWND target;

// Show from the icon, double-click the target's row, close with the caption button.
void ListRound()
{
    ShowWindowList();
    SendMessageA(g_hWindowList, LB_SETCURSEL, RowOf(target), 0);
    SendMessageA(g_hWindowListDlg, WM_COMMAND, MAKEWPARAM(IDC_WINDOWLIST, LBN_DBLCLK), LPARAM(g_hWindowList));
    SendMessageA(g_hWindowListDlg, WM_SYSCOMMAND, SC_CLOSE, 0);
    Drain();
}

// Open, paint the links, hover one and click it, close: the box is made modeless
// here so the test can drive it, and destroyed as the modal loop would.
void AboutRound()
{
    HWND box = CreateDialogParamA(g_hInstance, MAKEINTRESOURCEA(IDD_ABOUT), NULL, AboutDlgProc, 0);
    ShowWindow(box, SW_SHOWNOACTIVATE);
    UpdateWindow(box);
    HWND link = GetDlgItem(box, IDC_WEB_LINK);
    SendMessageA(link, WM_SETCURSOR, WPARAM(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    SendMessageA(link, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    SendMessageA(link, WM_LBUTTONUP, 0, 0);
    SendMessageA(box, WM_CLOSE, 0, 0);
    DestroyWindow(box);
    Drain();
}

void MenuRound()
{
    MainWndProc(GetWindow(ListDialog(), GW_OWNER), WM_TRAYNOTIFY, TRAY_ICON_UID, WM_RBUTTONUP);
    Drain();
}

// What pinnit takes once for its life, counted over its start and its exit.
void StartAndExitRound()
{
    restarted = false;
    SetTimer(NULL, 0, 0, RestartTheTaskbarAndExit);
    EXPECT_EQ(0, RunWinMain());
}

} // namespace

// Every taking call pinnit imports is made in some round, and each soak's rounds
// give back all they take, whatever it is; each stand-in is called once a round.
TEST(Soak, EveryRoundGivesBackWhatItTakesAndEveryTakingCallIsMade)
{
    ASSERT_NE(nullptr, ListDialog());
    TestWindow listed("pinnit soak target");
    target = listed.hwnd;
    ImportRedirect shell("ShellExecuteExA", OpenNothing), menu("TrackPopupMenu", CloseTheMenuAtOnce),
        icon("Shell_NotifyIconA", RefuseTheIconUntilRestarted);
    ASSERT_TRUE(shell.original && menu.original && icon.original);

    // Calls made once a round, stand-ins' and takers': the link's font and cursor are
    // made afresh in each round because closing the box released them; the shell is
    // asked to add the icon and whether it has it, twice, and to remove it. What a
    // start keeps for pinnit's life, its window class and the class's small icon, the
    // end of its process gives back.
    struct Soak { const char *name; void (*round)(); int rounds; std::map<std::string, int> callsEach, forLife; } const soaks[] = {
        {"the list", ListRound, 500, {}, {}},
        {"the About box", AboutRound, 100, {{"ShellExecuteExA", 1}, {"CreateFontIndirectA", 1}, {"CreateCursor", 1}}, {}},
        {"the tray menu", MenuRound, 100, {{"TrackPopupMenu", 1}, {"LoadMenuA", 1}}, {}},
        {"a start and an exit", StartAndExitRound, 10, {{"Shell_NotifyIconA", 5}, {"CreateDialogParamA", 1}},
         {{"window class", 1}, {"icon or cursor", 1}}},
    };
    std::map<std::string, int> callsBefore = ledger::calls;
    for (const Soak &soak : soaks)
    {
        SCOPED_TRACE(soak.name);
        soak.round();
        std::map<std::string, size_t> before = ledger::Kinds();
        std::map<std::string, int> callsAfterOne = ledger::calls;
        for (int i = 1; i < soak.rounds; i++)
            soak.round();
        for (const auto &[kind, each] : soak.forLife)
            before[kind] += each * (soak.rounds - 1);

        EXPECT_EQ(before, ledger::Kinds()) << "what is held after a first round and after " << soak.rounds;
        for (const auto &[function, each] : soak.callsEach)
            EXPECT_EQ(each * (soak.rounds - 1), ledger::calls[function] - callsAfterOne[function]) << function;
    }
    EXPECT_FALSE(IsWindowVisible(g_hWindowListDlg));
    EXPECT_GE(RowOf(target), 0) << "still lists what it should";

    for (const auto &[dll, functions] : ReadPeImports(ExecutableBeside("pinnit.exe")))
        for (const ledger::Import &import : ledger::IMPORTS)
            EXPECT_TRUE(import.role != ledger::TAKES || !std::count(functions.begin(), functions.end(), import.name) ||
                        callsBefore[import.name] < ledger::calls[import.name]) << import.name << " made in no round";
}
