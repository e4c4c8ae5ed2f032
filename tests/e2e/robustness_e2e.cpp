// The real pinnit.exe under long use, hostile windows of other programs, and every way out.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "res/resource.h"
#include "fixture.h"
#include "shellopen.h"
#include "testwindow.h"

namespace {

const RECT ON_SCREEN = {100, 100, 300, 200};

struct Usage
{
    SIZE_T privateBytes, workingSet;
    DWORD handles, gdiObjects, userObjects;
    int windows;
};

// What another process sees of pinnit's resources: its memory counters and its top-level
// windows, shown or not; on Windows, its handles and GDI and USER objects (Wine answers 0).
Usage UsageOf(const Pinnit &pinnit)
{
    HANDLE process = pinnit.Process();
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process, &counters, sizeof counters);
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    return {counters.PagefileUsage, counters.WorkingSetSize, handles, GetGuiResources(process, GR_GDIOBJECTS),
            GetGuiResources(process, GR_USEROBJECTS), CountTopLevelWindows(pinnit.Pid())};
}

// Sent, so the list is built in full once it returns.
bool ShowListByMessage(const Pinnit &pinnit)
{
    return SendMessageTimeoutA(pinnit.MainWindow(), WM_TRAYNOTIFY, TRAY_ICON_UID, WM_LBUTTONUP, SMTO_NORMAL,
                               30000, NULL) &&
           IsWindowVisible(pinnit.List());
}

// Runs on a thread of its own, answering messages, until the object is destroyed.
class Busy
{
public:
    template <typename Work> explicit Busy(Work work)
        : m_thread([this, work = std::move(work)]() mutable { while (!m_stop) work(); })
    {
    }
    ~Busy()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Another program's windows, all tool windows so that the desktop's taskbar does not
// spend minutes on buttons for them.
std::unique_ptr<TestWindow> ToolWindow(const std::string &title)
{
    return std::make_unique<TestWindow>(title.c_str(), true, WS_EX_TOOLWINDOW);
}

using RobustnessE2E = PinnitTest;

// Says what a click on the icon met when it showed no list, so that a slow desktop,
// a window in the way and a pinnit that does not answer can be told apart.
void DescribeMissedClick(const Pinnit &pinnit)
{
    POINT at = pinnit.IconPoint();
    char cls[64] = "";
    GetClassNameA(WindowFromPoint(at), cls, sizeof cls);
    std::printf("a click at (%ld,%ld) showed no list: under it a %s, the foreground %p; pinnit %s, taskbar %s\n",
                at.x, at.y, cls, (void *)GetForegroundWindow(), Answers(pinnit.MainWindow()) ? "answers" : "does not answer",
                Answers(FindWindowA("Shell_TrayWnd", NULL)) ? "answers" : "does not answer");
}

} // namespace

TEST_F(RobustnessE2E, LongUseLeavesMemoryFlatAndPinnitAnswering)
{
    ShellOpenRecorder recorder;
    ASSERT_TRUE(recorder.Registered());
    TestWindow target("pinnit soak target", true, 0, ON_SCREEN);

    // Shown as the shell's callback would, a row toggled as a double-click would, closed
    // as the caption button would: the real procedures, at a speed that many rounds allow.
    auto listRound = [&] {
        if (!ShowListByMessage(pinnit))
            return false;
        HWND dialog = pinnit.List(), list = GetDlgItem(dialog, IDC_WINDOWLIST);
        SendMessageA(list, LB_SETCURSEL, RowOf(list, target.hwnd), 0);
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_WINDOWLIST, LBN_DBLCLK), LPARAM(list));
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return WaitUntil([&] { return !IsWindowVisible(dialog); });
    };
    // Opened from the menu command, a link hovered and clicked with real input, closed.
    auto aboutRound = [&] {
        PostMessageA(pinnit.MainWindow(), WM_COMMAND, IDM_ABOUT, 0);
        HWND box = NULL;
        if (!WaitUntil([&] { return (box = FindAboutBox(pinnit.Pid())) != NULL; }))
            return false;
        RECT link;
        GetWindowRect(GetDlgItem(box, IDC_EMAIL_LINK), &link);
        POINT onText = {link.left + 6, (link.top + link.bottom) / 2};
        size_t opened = recorder.Opened().size();
        Click(onText);
        bool clicked = WaitUntil([&] { return recorder.Opened().size() > opened; });
        PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        return WaitUntil([&] { return FindAboutBox(pinnit.Pid()) == NULL; }) && clicked;
    };

    // What leaks a heap block a round is counted block by block in-process (Soak.*);
    // here a window kept, memory that grows by more than a few hundred bytes a round,
    // and on Windows a handle or a GDI or USER object a round. The first rounds run every
    // path once, and a few times more for qemu, whose memory Wine reads under the
    // emulation and which grows as it translates code it meets the first time.
    const int WARM_UP = 5, LIST_ROUNDS = 100, ABOUT_ROUNDS = 20;
    for (int i = 0; i < WARM_UP; i++)
    {
        ASSERT_TRUE(listRound());
        ASSERT_TRUE(aboutRound());
    }
    Usage first = UsageOf(pinnit);
    int listRounds = 0, aboutRounds = 0;
    for (int i = 0; i < LIST_ROUNDS; i++)
        listRounds += listRound();
    for (int i = 0; i < ABOUT_ROUNDS; i++)
        aboutRounds += aboutRound();
    Usage last = UsageOf(pinnit);

    EXPECT_EQ(LIST_ROUNDS, listRounds);
    EXPECT_EQ(ABOUT_ROUNDS, aboutRounds);
    EXPECT_LE(last.privateBytes, first.privateBytes + 48 * 1024)
        << "private bytes " << first.privateBytes << " after the first rounds, " << last.privateBytes << " after all";
    // Wine has been seen to add a window of its own to pinnit's during the rounds.
    EXPECT_LE(last.windows, first.windows + 4) << "pinnit's top-level windows";
    if (first.handles == 0 && first.gdiObjects == 0 && first.userObjects == 0)
        std::printf("Windows' counters of another process's handles, GDI and USER objects are not available here\n");
    else
    {
        EXPECT_EQ(first.handles, last.handles) << "handles";
        EXPECT_LE(last.gdiObjects, first.gdiObjects + 4) << "GDI objects";
        EXPECT_LE(last.userObjects, first.userObjects + 4) << "USER objects";
    }
    std::printf("pinnit after the first / all rounds: private %lu / %lu KB, working set %lu / %lu KB\n",
                (unsigned long)first.privateBytes / 1024, (unsigned long)last.privateBytes / 1024,
                (unsigned long)first.workingSet / 1024, (unsigned long)last.workingSet / 1024);
    // Under Wine 10 a click here has, once in many runs, landed on the icon with pinnit
    // and the taskbar both answering and brought no list. A second click tells such a
    // click from a pinnit that no longer answers its icon.
    HWND list = pinnit.ShowList();
    if (list == NULL)
    {
        DescribeMissedClick(pinnit);
        list = pinnit.ShowList();
    }
    ASSERT_NE(nullptr, list) << "a real click still shows the list";
}

TEST_F(RobustnessE2E, ACrowdOfWindowsAndHugeTitlesAreListedWholeAndRapidClicksAreSafe)
{
    std::vector<std::unique_ptr<TestWindow>> crowd;
    for (int i = 0; i < 2000; i++)
        crowd.push_back(ToolWindow("pinnit crowd " + std::to_string(i)));
    const std::string huge(100000, 'h');
    std::vector<std::unique_ptr<TestWindow>> hugeTitles;
    // Wine creates no window whose title is this long, but takes it as a new title.
    for (int i = 0; i < 3; i++)
    {
        hugeTitles.push_back(ToolWindow("pinnit huge"));
        ASSERT_TRUE(SetWindowTextA(hugeTitles.back()->hwnd, huge.c_str()));
    }

    // Under load Wine's taskbar now and then passes on none of a burst of clicks, so the
    // burst is checked for what pinnit makes of it, and the list is then shown by message.
    for (int i = 0; i < 10; i++)
        pinnit.ClickIcon(false);
    ASSERT_TRUE(Answers(pinnit.MainWindow())) << "pinnit stopped answering after ten rapid clicks on its icon";
    ASSERT_TRUE(pinnit.Running());
    ASSERT_TRUE(ShowListByMessage(pinnit));
    HWND dialog = pinnit.List(), list = GetDlgItem(dialog, IDC_WINDOWLIST);

    // The huge rows are measured, not read; the in-process tests read them.
    int count = int(SendMessageA(list, LB_GETCOUNT, 0, 0)), crowdRows = 0, hugeRows = 0;
    std::string hugeLengths;
    for (int row = 0; row < count; row++)
    {
        HWND window = HWND(SendMessageA(list, LB_GETITEMDATA, row, 0));
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, row, 0);
        bool isHuge = false;
        for (const auto &hugeTitle : hugeTitles)
            isHuge = isHuge || hugeTitle->hwnd == window;
        if (isHuge)
        {
            hugeRows += length == LRESULT(huge.size());
            hugeLengths += " " + std::to_string(length);
        }
        else
        {
            std::string text = RowText(list, row);
            crowdRows += text.rfind("pinnit crowd ", 0) == 0 && text == WindowText(window);
        }
    }
    EXPECT_EQ(2000, crowdRows) << "crowd rows listed as their windows have them";
    EXPECT_EQ(3, hugeRows) << "100000-character titles listed whole; rows of" << hugeLengths << " characters";

    // A listed window that closes before its row is double-clicked.
    int row = RowOf(list, crowd.front()->hwnd);
    ASSERT_GE(row, 0);
    crowd.front().reset();
    DoubleClick(RowPoint(list, row));
    Click(CloseButtonPoint(dialog));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(dialog); }, 30000)) << "pinnit stopped answering";
    EXPECT_TRUE(pinnit.Running());
}

TEST_F(RobustnessE2E, TitlesThatChangeAndWindowsThatComeAndGoWhileTheListIsBuilt)
{
    HWND dialog = pinnit.List(), list = GetDlgItem(dialog, IDC_WINDOWLIST);

    const std::string shortTitle = "pinnit flip", longTitle = "pinnit flip " + std::string(200, 'f');
    std::atomic<HWND> flipper{NULL};
    int builds = 0, flipperRows = 0;
    {
        Busy flipping([&, window = std::unique_ptr<TestWindow>(), turn = 0]() mutable {
            if (!window)
                flipper = (window = ToolWindow(shortTitle))->hwnd;
            SetWindowTextA(window->hwnd, (turn++ % 2 ? longTitle : shortTitle).c_str());
            DrainMessages();
        });
        Busy churning([] {
            std::unique_ptr<TestWindow> passing = ToolWindow("pinnit passing by");
            DrainMessages();
        });
        ASSERT_TRUE(WaitUntil([&] { return flipper != NULL; })) << "the window with the changing title was never made";
        // A build that hangs times out.
        for (; builds < 50; builds++)
        {
            if (!ShowListByMessage(pinnit))
                break;
            int row = RowOf(list, flipper);
            if (row < 0)
                continue;
            std::string text = RowText(list, row);
            flipperRows++;
            EXPECT_TRUE(text == shortTitle || text == longTitle)
                << "a changing title listed as " << text.size() << " characters: " << text.substr(0, 20);
        }
    }
    EXPECT_EQ(50, builds) << "pinnit stopped answering";
    EXPECT_GT(flipperRows, 0) << "the window with the changing title was never listed";
    Click(CloseButtonPoint(dialog));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(dialog); })) << "pinnit stopped answering";
}

TEST_F(RobustnessE2E, EveryWayOutRemovesTheIconAndEndsWithCodeZero)
{
    struct Way { const char *name; void (*take)(const Pinnit &); } const ways[] = {
        {"Exit from the menu while the About box is open", [](const Pinnit &pinnit) {
             PostMessageA(pinnit.MainWindow(), WM_COMMAND, IDM_ABOUT, 0);
             WaitUntil([&] { return FindAboutBox(pinnit.Pid()) != NULL; });
             pinnit.ClickIcon(true);
             HWND menu = WaitForVisibleWindow("#32768", pinnit.Pid());
             RECT rect = {};
             GetWindowRect(menu, &rect);
             Click(POINT{(rect.left + rect.right) / 2, rect.top + 10});
         }},
        {"WM_CLOSE to the main window while the list is open", [](const Pinnit &pinnit) {
             pinnit.ShowList();
             PostMessageA(pinnit.MainWindow(), WM_CLOSE, 0, 0);
         }},
        {"the session ending", [](const Pinnit &pinnit) {
             DWORD_PTR agreed = 0;
             SendMessageTimeoutA(pinnit.MainWindow(), WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, WAIT_MS, &agreed);
             EXPECT_TRUE(agreed) << "pinnit refused to let the session end";
             SendMessageTimeoutA(pinnit.MainWindow(), WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, WAIT_MS, NULL);
         }},
    };
    // The fixture's pinnit takes the first way out, a new one each of the others.
    for (const Way &way : ways)
    {
        SCOPED_TRACE(way.name);
        if (&way != ways)
        {
            ASSERT_TRUE(pinnit.Start());
        }
        way.take(pinnit);
        EXPECT_TRUE(WaitUntil([&] { return !pinnit.IconPresent(); })) << "icon left behind";
        EXPECT_EQ(0u, pinnit.WaitForExit());
    }
}
