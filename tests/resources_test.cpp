// The resources as the resource compiler wrote them into pinnit.exe.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "ledger.h"
#include "peimage.h"
#include "res/resource.h"

namespace {

// A cursor over little-endian resource data, as dialog and menu templates are laid out.
struct Reader
{
    // A reference, so the bytes must outlive the reader.
    const std::vector<unsigned char> &bytes;
    size_t at = 0;

    unsigned Word()
    {
        // Little-endian: bytes 0x34, 0x12 read as 0x1234. Past the end it returns 0xDEAD and still
        // advances, so Text stops there instead of looping and a short template shows up as wrong
        // values rather than a crash.
        unsigned value = at + 2 <= bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0xDEAD;
        at += 2;
        return value;
    }
    // Low word first: words 0x0001 then 0x8000 give 0x80000001.
    unsigned long Dword() { unsigned lo = Word(); return lo | (unsigned long)Word() << 16; }
    // Rounds up to a multiple of 4: 10 becomes 12 and 12 stays 12.
    void AlignDword() { at = (at + 3) & ~size_t(3); }
    std::wstring Text()
    {
        // Reads UTF-16 units up to a zero word or the past-the-end marker; the terminator is
        // consumed but not kept.
        std::wstring text;
        for (unsigned c; (c = Word()) != 0 && c != 0xDEAD;)
            text += wchar_t(c);
        return text;
    }
    // An ordinal (0xFFFF then a number) reads as "#number"; 0 alone reads as "".
    std::wstring TextOrOrdinal()
    {
        if (at + 2 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] == 0xFF)
        {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        return Text();
    }
};

// One extended dialog item. Fields ties the members in their on-disk order, so equality and
// printing both cover every field.
struct Control
{
    unsigned long helpId, exStyle, style;
    int x, y, cx, cy;
    long id;
    std::wstring cls, text;
    unsigned extra;
    auto Fields() const { return std::tie(helpId, exStyle, style, x, y, cx, cy, id, cls, text, extra); }
    bool operator==(const Control &o) const { return Fields() == o.Fields(); }
};

struct Dialog
{
    unsigned version, signature;
    unsigned long helpId, exStyle, style;
    int x, y, cx, cy;
    std::wstring menu, cls, caption;
    unsigned pointSize, weight, italic, charset;
    std::wstring face;
    std::vector<Control> controls;
};

// Lets gtest print a mismatched control as its field tuple.
std::ostream &operator<<(std::ostream &out, const Control &c)
{
    return out << testing::PrintToString(c.Fields());
}

Dialog ParseDialogEx(const std::vector<unsigned char> &bytes)
{
    Reader r{bytes};
    Dialog d;
    // DLGTEMPLATEEX as it is laid out: a line a group of fields.
    d.version = r.Word(), d.signature = r.Word();
    d.helpId = r.Dword(), d.exStyle = r.Dword(), d.style = r.Dword();
    // The item count comes here, ahead of the coordinates; the loop below also stops if the bytes
    // run out first.
    unsigned count = r.Word();
    // Coordinates are signed 16-bit values, hence the short casts.
    d.x = short(r.Word()); d.y = short(r.Word()); d.cx = short(r.Word()); d.cy = short(r.Word());
    // Menu and class may each be an ordinal or a string; the caption is always a string.
    d.menu = r.TextOrOrdinal(), d.cls = r.TextOrOrdinal(), d.caption = r.Text();
    d.pointSize = r.Word(), d.weight = r.Word();
    // Italic is the low byte and charset the high byte: 0x0100 gives italic 0 and charset 1.
    unsigned italicCharset = r.Word();
    d.italic = italicCharset & 0xFF;
    d.charset = italicCharset >> 8;
    d.face = r.Text();
    for (unsigned i = 0; i < count && r.at < bytes.size(); i++)
    {
        // Every item starts on a DWORD boundary after the previous item's text and extra data.
        r.AlignDword();
        Control c;
        c.helpId = r.Dword();
        c.exStyle = r.Dword();
        c.style = r.Dword();
        c.x = short(r.Word()); c.y = short(r.Word()); c.cx = short(r.Word()); c.cy = short(r.Word());
        // The extended layout's id is 32-bit; the cast keeps 0xFFFFFFFF as -1.
        c.id = long(r.Dword());
        c.cls = r.TextOrOrdinal();
        c.text = r.TextOrOrdinal();
        // Creation data is skipped by its byte count, so a non-zero count does not throw off the
        // next item.
        c.extra = r.Word();
        r.at += c.extra;
        d.controls.push_back(c);
    }
    return d;
}

const std::vector<PeResource> &Resources()
{
    // Read once on first use and shared by every test; a missing executable gives an empty list,
    // and each Find then returns null.
    static const std::vector<PeResource> resources = ReadPeResources(ExecutableBeside("pinnit.exe"));
    return resources;
}

// Returns the first entry with that type and name, whatever its language.
const PeResource *Find(unsigned type, unsigned name)
{
    for (const PeResource &r : Resources())
        if (r.type == type && r.name == name)
            return &r;
    return nullptr;
}

const unsigned long DIALOG_STYLE =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_FIXEDSYS;
const unsigned long STATIC_TEXT = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;

} // namespace

// No version, string table or other extra resource; each entry in Western European code page 1252.
TEST(Resources, EntriesHaveTheirLanguagesAndCodePage)
{
    using Entry = std::tuple<unsigned, unsigned, unsigned, unsigned>; // type, name, language, code page
    std::vector<Entry> entries;
    for (const PeResource &r : Resources())
        entries.push_back({r.type, r.name, r.language, r.codepage});
    // The list follows the resource tree's order, type first and then name within a type, so the
    // two dialogs appear in the order of their ids.
    EXPECT_EQ((std::vector<Entry>{{3 /* RT_ICON */, 1, 0x1409, 1252}, {4 /* RT_MENU */, IDR_TRAYMENU, 0x1409, 1252},
                                  {5 /* RT_DIALOG */, IDD_WINDOWLIST, 0x1409, 1252},
                                  {5 /* RT_DIALOG */, IDD_ABOUT, 0x1409, 1252},
                                  {14 /* RT_GROUP_ICON */, IDI_APP, 0x1409, 1252},
                                  {24 /* RT_MANIFEST */, 1, 0x0409, 1252}}),
              entries);
}

TEST(Resources, IconIsOne32x32SixteenColourImage)
{
    const PeResource *group = Find(14, IDI_APP);
    // The size check covers every index read below, up to d[13]. Bytes 9 to 11 (a reserved byte
    // and the plane count) are not compared.
    ASSERT_TRUE(group != nullptr && group->data.size() >= 14);
    // The header (reserved, an icon, one image), the image's width, height and colours, and its bits per pixel.
    const std::vector<unsigned char> &d = group->data;
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0, 1, 0, 32, 32, 16, 4, 0}),
              (std::vector<int>{d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[12], d[13]}));
}

TEST(Resources, TrayMenuIsExitSeparatorAbout)
{
    const PeResource *menu = Find(4, IDR_TRAYMENU);
    ASSERT_NE(nullptr, menu);
    // An ordinary menu template: its header, the popup "main", then each item's flags, id and text.
    const std::u16string expected = std::u16string(u"\0\0", 2) + char16_t(MF_POPUP | MF_END) + u"main" + u'\0' +
                                    u'\0' + char16_t(IDM_EXIT) + u"&Exit" + u'\0' + std::u16string(3, u'\0') +
                                    char16_t(MF_END) + char16_t(IDM_ABOUT) + u"&About" + u'\0';
    // Compares the whole resource as UTF-16 units. The separator is an item with flags 0, id 0 and
    // empty text, which is the three zero words.
    EXPECT_EQ(expected, std::u16string(reinterpret_cast<const char16_t *>(menu->data.data()), menu->data.size() / 2));
}

TEST(Resources, DialogTemplatesFieldByField)
{
    struct Expected
    {
        unsigned name;
        unsigned long exStyle;
        int cx, cy;
        std::wstring caption;
        std::vector<Control> controls;
    } const dialogs[] = {
        {IDD_WINDOWLIST, WS_EX_TOOLWINDOW, 155, 169, L"pinnit",
         {{0, 0,
           WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_SORT |
               LBS_NOINTEGRALHEIGHT,
           7, 7, 141, 155, IDC_WINDOWLIST, L"#131", L"", 0}}},
        {IDD_ABOUT, 0, 185, 74, L"About",
         {{0, 0, WS_CHILD | WS_VISIBLE | SS_ICON, 7, 7, 20, 20, IDC_ABOUT_ICON, L"#130", L"#102", 0},
          {0, 0, STATIC_TEXT, 36, 7, 104, 29, -1, L"#130", L"", 0},
          {0, 0, STATIC_TEXT, 36, 50, 88, 8, IDC_WEB_LINK, L"#130", L"", 0},
          {0, 0, STATIC_TEXT, 36, 39, 62, 8, IDC_EMAIL_LINK, L"#130", L"", 0}}},
    };
    for (const Expected &e : dialogs)
    {
        SCOPED_TRACE("dialog " + std::to_string(e.name));
        const PeResource *res = Find(5, e.name);
        ASSERT_NE(nullptr, res);
        // Version 1 with signature 0xFFFF marks the extended template layout this parser reads.
        Dialog d = ParseDialogEx(res->data);
        // Hidden until shown (no WS_VISIBLE), at 0,0, no menu or class, 8-point MS Shell Dlg.
        EXPECT_EQ(std::make_tuple(1u, 0xFFFFu, 0ul, e.exStyle, DIALOG_STYLE, 0, 0, e.cx, e.cy, std::wstring(),
                                  std::wstring(), e.caption, 8u, 400u, 0u, 1u, std::wstring(L"MS Shell Dlg")),
                  std::make_tuple(d.version, d.signature, d.helpId, d.exStyle, d.style, d.x, d.y, d.cx, d.cy, d.menu, d.cls,
                                  d.caption, d.pointSize, d.weight, d.italic, d.charset, d.face));
        ASSERT_EQ(e.controls.size(), d.controls.size());
        for (size_t i = 0; i < e.controls.size(); i++)
        {
            Control actual = d.controls[i];
            // The static texts are checked on their own below and by the About box tests.
            if (actual.cls == L"#130" && actual.id != IDC_ABOUT_ICON)
                actual.text.clear();
            EXPECT_EQ(e.controls[i], actual) << "control " << i;
        }
    }
}

TEST(Resources, AboutTextIsVersionBlankLineAndNotice)
{
    const PeResource *res = Find(5, IDD_ABOUT);
    ASSERT_NE(nullptr, res);
    // The unnamed static with id -1 is control 1; at() throws if there are fewer controls, and
    // that fails the test.
    std::wstring text = ParseDialogEx(res->data).controls.at(1).text;
    const std::wstring head = L"pinnit - v1.0\n\n";
    ASSERT_EQ(head, text.substr(0, head.size()));
    // The notice must have at least one character before its final newline, with no other newline
    // in it.
    std::wstring notice = text.substr(head.size());
    ASSERT_GE(notice.size(), 2u) << "a notice follows the blank line";
    EXPECT_EQ(L'\n', notice.back());
    EXPECT_EQ(std::wstring::npos, notice.substr(0, notice.size() - 1).find(L'\n')) << "one line";
}

TEST(Resources, ManifestIsTheBareAssemblyElement)
{
    const PeResource *manifest = Find(24, 1);
    ASSERT_NE(nullptr, manifest);
    const char expected[] =
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n</assembly>";
    // Pins the literal at 86 characters, so an edit to the expected text fails here on its own.
    ASSERT_EQ(86u, sizeof expected - 1);
    EXPECT_EQ(std::string(expected), std::string(manifest->data.begin(), manifest->data.end()));
}

// The executable stays a tiny 32-bit GUI program that needs nothing but the system's own DLLs.
TEST(Footprint, ExecutableIsUnder16KBAndImportsOnlySystemFunctionsTheLedgerKnows)
{
    const std::string exe = ExecutableBeside("pinnit.exe");
    // With SHGFI_EXETYPE the low word is the "PE" signature 0x4550 and the high word the subsystem
    // version, which is 0 for a console program.
    DWORD type = 0, peGui = SHGetFileInfoA(exe.c_str(), 0, NULL, 0, SHGFI_EXETYPE);
    EXPECT_TRUE(GetBinaryTypeA(exe.c_str(), &type) && type == SCS_32BIT_BINARY) << "PE32 for i386";
    EXPECT_TRUE(LOWORD(peGui) == 0x4550 && HIWORD(peGui) != 0) << "PE, GUI subsystem";
    WIN32_FILE_ATTRIBUTE_DATA info;
    ASSERT_TRUE(GetFileAttributesExA(exe.c_str(), GetFileExInfoStandard, &info));
    EXPECT_LT(info.nFileSizeLow, 16u * 1024) << "pinnit.exe is " << info.nFileSizeLow << " bytes";

    // Compared case-insensitively, because an import table may store DLL names in any case.
    const char *const system[] = {"KERNEL32.dll", "USER32.dll", "GDI32.dll", "SHELL32.dll"};
    auto imports = ReadPeImports(exe);
    ASSERT_FALSE(imports.empty());
    // Every imported function must be listed by the ledger. For one with a hook, the hook must
    // also be installed, or what that function takes would not be counted.
    for (const auto &[dll, functions] : imports)
    {
        bool known = false;
        for (const char *name : system)
            known = known || lstrcmpiA(dll.c_str(), name) == 0;
        EXPECT_TRUE(known) << "pinnit.exe imports " << dll;
        // So that nothing pinnit takes can be left out of the soaks' count.
        for (const std::string &function : functions)
            EXPECT_TRUE(ledger::Knows(function))
                << "pinnit.exe imports " << function << ", which the ledger does not list or cannot watch";
    }
}
