// The ledger of what the code linked into this executable takes from the system
// and gives back, kept through its import table: pinnit's code and the tests'
// own calls go through it, Wine's do not. Tests' stand-ins go in behind it.
#ifndef PINNIT_TESTS_LEDGER_H
#define PINNIT_TESTS_LEDGER_H

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "windowlist/windowlist.h"

// Points this executable's import of the named function at hook; returns the function.
inline void *RedirectImport(const char *name, void *hook)
{
    BYTE *base = reinterpret_cast<BYTE *>(GetModuleHandleA(NULL));
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    DWORD imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (auto *dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports); dll->Name != 0; dll++)
    {
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + dll->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; names++, slots++)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal) ||
                lstrcmpA(reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData)->Name, name) != 0)
                continue;
            DWORD protect;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protect);
            void *function = reinterpret_cast<void *>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protect, &protect);
            return function;
        }
    }
    return nullptr;
}

namespace ledger {

// One thing held: its kind, its handle, and the window it goes with and is given back with.
using Thing = std::tuple<std::string, UINT_PTR, HWND>;
// Never destroyed, because the runtime's own calls at exit still come through the hooks.
inline auto &held = *new std::multiset<Thing>;
// The calls of each import the ledger watches, and of each stand-in that counts its own.
inline auto &calls = *new std::map<std::string, int>;
// What each watched import goes on to: the system's function, or a test's stand-in.
inline auto &next = *new std::map<std::string, void *>;
// What a test's stand-in replaced, for the stand-in to call on.
inline auto &replaced = *new std::map<std::string, void *>;
// The calls that stand-ins noted, in order.
inline auto &asked = *new std::vector<std::string>;

#define LEDGER_CALL_ON(fn) reinterpret_cast<decltype(&fn)>((ledger::calls[#fn]++, ledger::next[#fn]))
#define LEDGER_REPLACED(fn) reinterpret_cast<decltype(&fn)>(ledger::replaced[#fn])

// A window goes with itself: it is given back once it is gone, with what went with it.
template <typename H> H Took(const char *kind, H handle, HWND window = NULL)
{
    if (handle != 0)
        held.insert({kind, (UINT_PTR)handle, std::strcmp(kind, "window") == 0 ? (HWND)(UINT_PTR)handle : window});
    return handle;
}

template <typename H> void Gave(const char *kind, H handle, HWND window = NULL)
{
    auto thing = held.find({kind, (UINT_PTR)handle, window});
    if (thing != held.end())
        held.erase(thing);
}

inline bool Watching();

// What is held now, less the windows that are gone and what went with them.
inline std::multiset<Thing> Held()
{
    Watching();
    for (auto thing = held.begin(); thing != held.end();)
        thing = std::get<2>(*thing) != NULL && !IsWindow(std::get<2>(*thing)) ? held.erase(thing) : ++thing;
    return held;
}

// How many of each kind are held: a block freed and another taken leave them as they were.
inline std::map<std::string, size_t> Kinds()
{
    std::map<std::string, size_t> kinds;
    for (const Thing &thing : Held())
        kinds[std::get<0>(thing)]++;
    return kinds;
}

// A call as the stand-ins note it: the function's name and its arguments.
template <typename... A> std::string Call(const char *name, A... args)
{
    std::ostringstream call;
    call << name;
    ((call << ' ' << (UINT_PTR)args), ...);
    return call.str();
}

// Stands in for SetForegroundWindow, which Wine would grant whenever it is asked.
inline BOOL WINAPI NoteSetForegroundWindow(HWND window)
{
    asked.push_back(Call("SetForegroundWindow", window));
    return TRUE;
}

// What pinnit's imports take, and the calls that give each back.
#define LEDGER_TAKES(fn, kind, params, args)                                                                           \
    inline auto WINAPI On##fn params { return Took(kind, LEDGER_CALL_ON(fn) args); }
#define LEDGER_GIVES(fn, params, args, ...)                                                                            \
    inline BOOL WINAPI On##fn params { return Gave(__VA_ARGS__), LEDGER_CALL_ON(fn) args; }

LEDGER_TAKES(HeapAlloc, "heap block", (HANDLE heap, DWORD flags, SIZE_T size), (heap, flags, size))
LEDGER_GIVES(HeapFree, (HANDLE heap, DWORD flags, LPVOID block), (heap, flags, block), "heap block", block)
LEDGER_TAKES(CreateFontIndirectA, "GDI object", (const LOGFONTA *font), (font))
LEDGER_GIVES(DeleteObject, (HGDIOBJ object), (object), "GDI object", object)
LEDGER_TAKES(LoadMenuA, "menu", (HINSTANCE module, LPCSTR name), (module, name))
LEDGER_GIVES(DestroyMenu, (HMENU menu), (menu), "menu", menu)
LEDGER_TAKES(CreateCursor, "icon or cursor", (HINSTANCE module, int x, int y, int cx, int cy, const void *andBits,
                                              const void *xorBits), (module, x, y, cx, cy, andBits, xorBits))
// Either call destroys an icon or a cursor.
LEDGER_GIVES(DestroyCursor, (HCURSOR cursor), (cursor), "icon or cursor", cursor)
LEDGER_GIVES(DestroyIcon, (HICON icon), (icon), "icon or cursor", icon)
LEDGER_TAKES(CreateWindowExA, "window", (DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                                         int cx, int cy, HWND parent, HMENU menu, HINSTANCE module, LPVOID param),
             (exStyle, className, title, style, x, y, cx, cy, parent, menu, module, param))
LEDGER_TAKES(CreateDialogParamA, "window", (HINSTANCE module, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param),
             (module, name, owner, proc, param))
LEDGER_GIVES(KillTimer, (HWND window, UINT_PTR id), (window, id), "timer", id, window)
LEDGER_TAKES(BeginPaint, "paint", (HWND window, PAINTSTRUCT *paint), (window, paint))
LEDGER_GIVES(EndPaint, (HWND window, const PAINTSTRUCT *paint), (window, paint), "paint", paint->hdc)
LEDGER_TAKES(RegisterClassExA, "window class", (const WNDCLASSEXA *windowClass), (windowClass))
LEDGER_GIVES(CloseHandle, (HANDLE handle), (handle), "kernel handle", handle)

inline HANDLE WINAPI OnLoadImageA(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    HANDLE image = LEDGER_CALL_ON(LoadImageA)(module, name, type, cx, cy, flags);
    return flags & LR_SHARED ? image : Took(type == IMAGE_BITMAP ? "GDI object" : "icon or cursor", image);
}
// A window's timer set again is the same timer; a thread's is named by what SetTimer returns.
inline UINT_PTR WINAPI OnSetTimer(HWND window, UINT_PTR id, UINT waitMs, TIMERPROC proc)
{
    UINT_PTR timer = LEDGER_CALL_ON(SetTimer)(window, id, waitMs, proc), name = window != NULL ? id : timer;
    if (timer != 0 && held.count({"timer", name, window}) == 0)
        Took("timer", name, window);
    return timer;
}
inline BOOL WINAPI OnShellExecuteExA(SHELLEXECUTEINFOA *request)
{
    BOOL done = LEDGER_CALL_ON(ShellExecuteExA)(request);
    if (request->fMask & SEE_MASK_NOCLOSEPROCESS)
        Took("kernel handle", request->hProcess);
    return done;
}

enum Role { TAKES, GIVES };
struct Import { const char *name; Role role; void *hook; };
template <typename F> void *Hook(F function) { return reinterpret_cast<void *>(function); }

// pinnit's imports that take or give back, and CloseHandle, which would give back the
// process handle a shell request kept. A window is given back once it is gone, whatever
// destroyed it: DestroyWindow needs no hook.
inline const Import IMPORTS[] = {
    {"HeapAlloc", TAKES, Hook(OnHeapAlloc)}, {"HeapFree", GIVES, Hook(OnHeapFree)},
    {"CreateFontIndirectA", TAKES, Hook(OnCreateFontIndirectA)}, {"DeleteObject", GIVES, Hook(OnDeleteObject)},
    {"LoadMenuA", TAKES, Hook(OnLoadMenuA)}, {"DestroyMenu", GIVES, Hook(OnDestroyMenu)},
    {"CreateCursor", TAKES, Hook(OnCreateCursor)}, {"DestroyCursor", GIVES, Hook(OnDestroyCursor)},
    {"LoadImageA", TAKES, Hook(OnLoadImageA)}, {"DestroyIcon", GIVES, Hook(OnDestroyIcon)},
    {"CreateWindowExA", TAKES, Hook(OnCreateWindowExA)}, {"CreateDialogParamA", TAKES, Hook(OnCreateDialogParamA)},
    {"DestroyWindow", GIVES, nullptr}, {"SetTimer", TAKES, Hook(OnSetTimer)}, {"KillTimer", GIVES, Hook(OnKillTimer)},
    {"BeginPaint", TAKES, Hook(OnBeginPaint)}, {"EndPaint", GIVES, Hook(OnEndPaint)},
    {"RegisterClassExA", TAKES, Hook(OnRegisterClassExA)}, {"ShellExecuteExA", TAKES, Hook(OnShellExecuteExA)},
    {"CloseHandle", GIVES, Hook(OnCloseHandle)},
};
// LoadIconA's and LoadCursorA's are shared, kept by the system for the module; a
// modal dialog and a menu tracked are made and destroyed within the call.
inline const std::string NEITHER_TAKES_NOR_GIVES =
    " CallWindowProcA DefWindowProcA DialogBoxParamA DispatchMessageA DrawTextA EndDialog EnumWindows ExitProcess"
    " FindWindowA GetClientRect GetCommandLineA GetCurrentProcess GetCurrentThreadId GetCursorPos GetDlgItem"
    " GetMessageA GetModuleHandleA GetObjectA GetProcAddress GetProcessHeap GetStockObject GetSubMenu GetSysColor"
    " GetSystemMetrics GetWindowLongA GetWindowRect GetWindowTextA GetWindowTextLengthA GetWindowThreadProcessId"
    " InvalidateRect IsWindow IsWindowVisible LoadCursorA LoadIconA PostMessageA PostQuitMessage"
    " RegisterWindowMessageA ReleaseCapture SelectObject SendMessageA SetBkColor SetCapture SetCursor"
    " SetForegroundWindow SetPriorityClass SetTextColor SetWindowLongA SetWindowPos Shell_NotifyIconA ShowWindow"
    " SystemParametersInfoA TrackPopupMenu TranslateMessage UpdateWindow lstrcpyA lstrcpynA lstrlenA ";

// Points every import the ledger watches at its hook, on the ledger's first use.
inline bool Watching()
{
    static const bool watching = [] {
        for (const Import &import : IMPORTS)
            if (void *function = import.hook != nullptr ? RedirectImport(import.name, import.hook) : nullptr)
                next[import.name] = function;
        return true;
    }();
    return watching;
}

// Whether the ledger lists the import, and watches it if it has a hook for it.
inline bool Knows(const std::string &name)
{
    for (const Import &import : IMPORTS)
        if (name == import.name)
            return import.hook == nullptr || (Watching() && next.count(name) != 0);
    return NEITHER_TAKES_NOR_GIVES.find(" " + name + " ") != std::string::npos;
}

} // namespace ledger

// Points an import at a stand-in while it lives, behind the ledger for one it watches.
struct ImportRedirect
{
    const char *name;
    void *original;

    template <typename F> ImportRedirect(const char *function, F standIn) : name(function)
    {
        original = ledger::replaced[name] = Point(reinterpret_cast<void *>(standIn));
    }
    ~ImportRedirect()
    {
        if (original != nullptr)
            Point(original);
    }
    ImportRedirect(const ImportRedirect &) = delete;
    ImportRedirect &operator=(const ImportRedirect &) = delete;

    // Returns what the import, or the ledger's hook for it, went on to before.
    void *Point(void *function) const
    {
        auto watched = ledger::Watching() ? ledger::next.find(name) : ledger::next.end();
        return watched != ledger::next.end() ? std::exchange(watched->second, function) : RedirectImport(name, function);
    }
};

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int);

// Runs WinMain as pinnit.exe would, and puts back what it set in this process; its
// class is unregistered for the next start, as the end of its process would.
inline int RunWinMain()
{
    HWND list = g_hWindowList, listDialog = g_hWindowListDlg;
    DWORD priority = GetPriorityClass(GetCurrentProcess());
    int code = WinMain(GetModuleHandleA(NULL), NULL, const_cast<char *>(""), SW_SHOWNORMAL);
    SetPriorityClass(GetCurrentProcess(), priority);
    g_hWindowList = list, g_hWindowListDlg = listDialog;
    UnregisterClassA("pinnit", GetModuleHandleA(NULL));
    return code;
}

#endif
