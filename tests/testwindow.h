// A top-level window of the test's own, destroyed with the object, and pinnit's window list.
#ifndef PINNIT_TESTS_TESTWINDOW_H
#define PINNIT_TESTS_TESTWINDOW_H

#include <windows.h>

#include "windowlist/windowlist.h"

struct TestWindow
{
    HWND hwnd;

    explicit TestWindow(const char *title, bool visible = true, DWORD exStyle = 0,
                        RECT where = {-3000, -3000, -2900, -2900})
    {
        hwnd = CreateWindowExA(exStyle, "STATIC", title, WS_POPUP | (visible ? WS_VISIBLE : 0),
                               where.left, where.top, where.right - where.left,
                               where.bottom - where.top, NULL, NULL, NULL, NULL);
    }
    ~TestWindow() { DestroyWindow(hwnd); }
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;
};

// pinnit's window list dialog, made once, owned by a window of the test's own.
inline HWND ListDialog()
{
    static HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    if (g_hWindowListDlg == NULL)
        CreateWindowListDialog(owner);
    return g_hWindowListDlg;
}

// The list's row of the window, -1 for none.
inline int RowOf(HWND window)
{
    int count = int(SendMessageA(g_hWindowList, LB_GETCOUNT, 0, 0));
    for (int row = 0; row < count; row++)
        if (HWND(SendMessageA(g_hWindowList, LB_GETITEMDATA, row, 0)) == window)
            return row;
    return -1;
}

#endif
