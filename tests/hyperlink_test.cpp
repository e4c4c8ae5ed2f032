// The hyperlink control on real static controls of a real dialog.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <tuple>

#include "about/hyperlink.h"
#include "ledger.h"
#include "app/app.h"
#include "res/resource.h"

namespace {

// Returning FALSE for every message leaves each one to the dialog manager's default handling, so
// the template's statics stay plain static controls until a test calls AttachHyperlink.
INT_PTR CALLBACK PlainDlgProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The About template without its dialog procedure: real statics, no links yet.
struct HostDialog
{
    // Created modeless from the About template with no owner; each case builds a fresh dialog, and
    // the destructor destroys it with its child controls, so a control subclassed in one case
    // never carries into the next.
    HWND hwnd = CreateDialogParamA(g_hInstance, MAKEINTRESOURCEA(IDD_ABOUT), NULL, PlainDlgProc, 0);
    ~HostDialog() { DestroyWindow(hwnd); }
    HWND Control(int id) const { return GetDlgItem(hwnd, id); }
};

// Reads back the pointer that the hyperlink code keeps in the control's user data; the tests take
// null to mean that no record was attached.
const LinkInfo *RecordOf(HWND control)
{
    return reinterpret_cast<const LinkInfo *>(GetWindowLongA(control, GWL_USERDATA));
}

// The point is one pixel inside the control's top-left corner, in screen coordinates as
// WM_NCHITTEST expects. A static without SS_NOTIFY answers something other than HTCLIENT, so the
// result shows whether the control takes mouse input.
LRESULT HitTest(HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    return SendMessageA(control, WM_NCHITTEST, 0, MAKELPARAM(rect.left + 1, rect.top + 1));
}

} // namespace

// Of the three refusals, the first asks for an id with no control. The other two ask for targets
// of MAX_PATH and four times MAX_PATH characters; each is past MAX_PATH - 1, the longest the next
// test accepts. Each case records style, window procedure, hit-test answer and heap block count
// first, then checks that none of them moved.
TEST(Hyperlink, RefusesAMissingControlOrAnOverLongTargetAndChangesNothing)
{
    struct Case { int id; size_t targetLength; } const cases[] = {
        {4242, 10},
        {IDC_WEB_LINK, MAX_PATH},
        {IDC_WEB_LINK, 4 * MAX_PATH},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE("control " + std::to_string(c.id) + ", target of " +
                     std::to_string(c.targetLength) + " characters");
        HostDialog dialog;
        // The inspected control is always IDC_WEB_LINK, even for id 4242, so that case also shows
        // a refused call leaves a neighbouring control alone.
        HWND control = dialog.Control(IDC_WEB_LINK);
        LONG style = GetWindowLongA(control, GWL_STYLE);
        LONG proc = GetWindowLongA(control, GWL_WNDPROC);
        LRESULT hit = HitTest(control);
        std::string target(c.targetLength, 'x');
        // Counted through the ledger's hooks on HeapAlloc and HeapFree, so a record allocated and
        // then left behind would raise this count.
        size_t blocks = ledger::Kinds()["heap block"];

        EXPECT_FALSE(AttachHyperlink(dialog.hwnd, c.id, target.c_str(), LINK_COLOR_DEFAULT));
        EXPECT_EQ(blocks, ledger::Kinds()["heap block"]) << "a refused link allocates nothing";
        EXPECT_EQ(style, GetWindowLongA(control, GWL_STYLE));
        EXPECT_EQ(proc, GetWindowLongA(control, GWL_WNDPROC));
        EXPECT_EQ(nullptr, RecordOf(control));
        EXPECT_EQ(hit, HitTest(control));
    }
}

// The cases cover three things. A default colour resolves to 0x00FF0000. A null target is kept as
// an empty string. A target of MAX_PATH - 1 characters, one shorter than the first refused length,
// is kept whole. The visited colour is 0x00800080 whatever colour was asked.
TEST(Hyperlink, ConvertsKeepingTheTargetWholeAndTheColourAsked)
{
    const std::string longest(MAX_PATH - 1, 'y');
    struct Case { const char *target; COLORREF color; std::string keptTarget; COLORREF keptColor; } const cases[] = {
        {"http://pinnit.app/", LINK_COLOR_DEFAULT, "http://pinnit.app/", 0x00FF0000},
        {nullptr, 0x00123456, "", 0x00123456},
        {longest.c_str(), 0, longest, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.target ? c.target : "(null target)");
        HostDialog dialog;
        HWND control = dialog.Control(IDC_WEB_LINK);
        LONG style = GetWindowLongA(control, GWL_STYLE);
        // Taken before attaching so the record's prevWndProc can be compared with the static's own
        // procedure.
        WNDPROC staticProc = reinterpret_cast<WNDPROC>(GetWindowLongA(control, GWL_WNDPROC));
        // These two checks establish the starting state the conversion must change: no SS_NOTIFY
        // and a control the mouse passes through.
        EXPECT_EQ(0, style & SS_NOTIFY) << "the template has no SS_NOTIFY";
        EXPECT_NE(HTCLIENT, HitTest(control)) << "a plain static lets the mouse through";
        size_t blocks = ledger::Kinds()["heap block"];

        ASSERT_TRUE(AttachHyperlink(dialog.hwnd, IDC_WEB_LINK, c.target, c.color));
        // Exactly one block per link; any extra allocation during attaching would show here.
        EXPECT_EQ(blocks + 1, ledger::Kinds()["heap block"]) << "one record";
        EXPECT_EQ(style | SS_NOTIFY, GetWindowLongA(control, GWL_STYLE));
        EXPECT_EQ(HTCLIENT, HitTest(control));
        const LinkInfo *link = RecordOf(control);
        ASSERT_NE(nullptr, link);
        EXPECT_EQ(std::make_tuple(c.keptTarget, staticProc, c.keptColor, COLORREF(0x00800080)),
                  std::make_tuple(std::string(link->target), link->prevWndProc, link->color, link->visitedColor));
        // The control is subclassed: its procedure is now HyperlinkWndProc, with the old one kept
        // in the record.
        EXPECT_EQ(reinterpret_cast<LONG>(HyperlinkWndProc), GetWindowLongA(control, GWL_WNDPROC));

        // The record's address must appear once in the ledger as a heap block not tied to any
        // window.
        ASSERT_EQ(1u, ledger::Held().count({"heap block", UINT_PTR(link), NULL})) << "the record is a heap block";
        // Only the control is destroyed while the dialog lives on, so the record has to be freed
        // as part of the control's own destruction.
        DestroyWindow(control);
        EXPECT_EQ(0u, ledger::Held().count({"heap block", UINT_PTR(link), NULL})) << "the record is freed with its control";
    }
}

// Each table row covers rows first through last of the 32-pixel-wide cursor. All of those rows
// have the same four AND-plane bytes and four XOR-plane bytes.
TEST(Hyperlink, HandCursorIsTheTableWithItsHotSpotAtTheFingertip)
{
    // The rows as the table gives them, bytes in memory order.
    struct Rows { int first, last; unsigned char andPlane[4], xorPlane[4]; } const table[] = {
        {0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00}},
        {1, 1, {0xF9, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00}},
        {2, 5, {0xF0, 0xFF, 0xFF, 0xFF}, {0x06, 0x00, 0x00, 0x00}},
        {6, 6, {0xF0, 0x24, 0xFF, 0xFF}, {0x06, 0x00, 0x00, 0x00}},
        {7, 7, {0xF0, 0x00, 0x7F, 0xFF}, {0x06, 0xDB, 0x00, 0x00}},
        {8, 8, {0xC0, 0x00, 0x7F, 0xFF}, {0x06, 0xDB, 0x00, 0x00}},
        {9, 10, {0x80, 0x00, 0x7F, 0xFF}, {0x36, 0xDB, 0x00, 0x00}},
        {11, 11, {0x80, 0x00, 0x7F, 0xFF}, {0x37, 0xFF, 0x00, 0x00}},
        {12, 13, {0x80, 0x00, 0x7F, 0xFF}, {0x3F, 0xFF, 0x00, 0x00}},
        {14, 14, {0xC0, 0x00, 0x7F, 0xFF}, {0x1F, 0xFF, 0x00, 0x00}},
        {15, 15, {0xE0, 0x00, 0x7F, 0xFF}, {0x0F, 0xFF, 0x00, 0x00}},
        {16, 16, {0xF0, 0x00, 0xFF, 0xFF}, {0x07, 0xFE, 0x00, 0x00}},
        {17, 18, {0xF0, 0x00, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00}},
        {19, 31, {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00}},
    };
    // Released first so the cursor inspected is the one held in g_linkCursor after this test's
    // WM_SETCURSOR, not one left by an earlier test.
    ReleaseHyperlinkResources();
    HostDialog dialog;
    ASSERT_TRUE(AttachHyperlink(dialog.hwnd, IDC_EMAIL_LINK, nullptr, LINK_COLOR_DEFAULT));
    HWND control = dialog.Control(IDC_EMAIL_LINK);
    // The low word carries the hit-test code HTCLIENT and the high word the mouse message; a TRUE
    // result means the control set the cursor itself.
    EXPECT_TRUE(SendMessageA(control, WM_SETCURSOR, WPARAM(control), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    ASSERT_NE(nullptr, g_linkCursor);

    ICONINFO info = {};
    // GetIconInfo hands back bitmaps the caller owns; the mask is deleted once its bits are read.
    ASSERT_TRUE(GetIconInfo(g_linkCursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(5u, info.xHotspot);
    EXPECT_EQ(2u, info.yHotspot);
    EXPECT_EQ(nullptr, info.hbmColor) << "a monochrome cursor";
    BITMAP mask = {};
    GetObjectA(info.hbmMask, sizeof mask, &mask);
    ASSERT_EQ(32, mask.bmWidth);
    // A monochrome cursor keeps both planes in one mask bitmap, 32 wide and twice as high: AND
    // rows 0 to 31, then XOR rows 32 to 63.
    ASSERT_EQ(64, mask.bmHeight) << "AND plane above the XOR plane";
    unsigned char bits[64 * 4] = {};
    // Each row is 4 bytes. Row r of the AND plane is at r * 4 and its XOR row at (32 + r) * 4; for
    // row 7, byte 1, that is 29 and 157.
    ASSERT_EQ(LONG(sizeof bits), GetBitmapBits(info.hbmMask, sizeof bits, bits));
    DeleteObject(info.hbmMask);

    for (const Rows &rows : table)
        for (int row = rows.first; row <= rows.last; row++)
            for (int byte = 0; byte < 4; byte++)
            {
                SCOPED_TRACE("row " + std::to_string(row) + ", byte " + std::to_string(byte));
                EXPECT_EQ(rows.andPlane[byte], bits[row * 4 + byte]) << "AND plane";
                EXPECT_EQ(rows.xorPlane[byte], bits[(32 + row) * 4 + byte]) << "XOR plane";
            }
}

// Each static alignment bit maps to its own DT_ flag, always with DT_SINGLELINE. SS_CENTER
// together with SS_RIGHT yields both DT_CENTER and DT_RIGHT, so every bit is tested separately.
// The last case shows that style bits outside alignment add nothing.
TEST(Hyperlink, DrawFormatTakesEachAlignmentBitOnItsOwn)
{
    struct Case { LONG style; UINT format; } const cases[] = {
        {SS_LEFT, DT_SINGLELINE},
        {SS_CENTER, DT_SINGLELINE | DT_CENTER},
        {SS_RIGHT, DT_SINGLELINE | DT_RIGHT},
        {SS_CENTERIMAGE, DT_SINGLELINE | DT_VCENTER},
        {SS_RIGHT | SS_CENTERIMAGE, DT_SINGLELINE | DT_RIGHT | DT_VCENTER},
        {SS_CENTER | SS_RIGHT, DT_SINGLELINE | DT_CENTER | DT_RIGHT},
        {SS_NOPREFIX | SS_NOTIFY | WS_CHILD | WS_VISIBLE | WS_GROUP, DT_SINGLELINE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.format, LinkDrawFormat(c.style)) << "style 0x" << std::hex << c.style;
}

// A non-empty target is opened as given. An empty target falls back to the control's text exactly
// as written, so "&&" and "&" pass through unchanged. Both empty gives an empty string.
TEST(Hyperlink, OpensTheTargetOrElseItsOwnText)
{
    struct Case { const char *target, *text, *opened; } const cases[] = {
        {"mailto:hi@pinnit.app", "hi@pinnit.app", "mailto:hi@pinnit.app"},
        {"", "Fish && &Chips", "Fish && &Chips"},
        {"", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.opened, LinkToOpen(c.target, c.text)) << "target \"" << c.target << "\"";
}

// Closing the box releases both; the soak sees them made again in every round.
TEST(Hyperlink, TheFontIsTheGuiFontUnderlined)
{
    // The link font must match DEFAULT_GUI_FONT in height and face and differ by its underline.
    LOGFONTA gui, font;
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui);
    HostDialog dialog;
    ASSERT_TRUE(AttachHyperlink(dialog.hwnd, IDC_WEB_LINK, nullptr, LINK_COLOR_DEFAULT));
    // Sent directly so the control's painting has run before g_linkFont is read.
    SendMessageA(dialog.Control(IDC_WEB_LINK), WM_PAINT, 0, 0);
    // GetObjectA filling a whole LOGFONTA confirms that g_linkFont names a font object.
    ASSERT_EQ(int(sizeof font), GetObjectA(g_linkFont, sizeof font, &font));
    EXPECT_EQ(1, font.lfUnderline);
    EXPECT_EQ(gui.lfHeight, font.lfHeight);
    EXPECT_STREQ(gui.lfFaceName, font.lfFaceName);
}
