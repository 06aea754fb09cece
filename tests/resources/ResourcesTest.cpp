// The program's resources, read back from the built executable loaded as a data file: both
// dialog templates field by field, the string table, the version block, the icon group and
// its images, the language of every resource and the absence of anything else.
#include "res/resource.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace resources_test {
namespace {

// Resource types by number: the RT_ macros follow the ANSI/wide setting of the build.
enum ResourceType {
    // Unscoped, so the values convert to the int that Resource and MAKEINTRESOURCEW are given.
    kCursor = 1, kBitmap = 2, kIcon = 3, kMenu = 4, kDialog = 5, kString = 6, kAccelerator = 9,
    kRcData = 10, kMessageTable = 11, kGroupCursor = 12, kGroupIcon = 14, kVersion = 16,
    kHtml = 23, kManifest = 24, kToolbar = 241,
};

// Comes to 0x0411, the same language number that the version block's string table key and
// translation value carry.
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// The build passes a path of the build machine; under Wine a POSIX path is reached through
// drive Z:, which maps the root of the file system.
std::string BinaryPath()
{
    std::string path = TESSALY_RESOURCE_BINARY;
    if (!path.empty() && path[0] == '/') {
        // The slashes are turned before the drive is put in front: /out/a.exe becomes
        // Z:\out\a.exe. A path that does not start with a slash is passed on unchanged.
        std::replace(path.begin(), path.end(), '/', '\\');
        path = "Z:" + path;
    }
    return path;
}

// Widens char by char without a code page, so the build has to pass an ASCII path.
std::wstring WidePath()
{
    const std::string path = BinaryPath();
    return std::wstring(path.begin(), path.end());
}

// Rests on wchar_t being a 16-bit UTF-16 unit, as it is on Windows. The result is a copy, so the
// source may go away afterwards.
std::u16string U16(const wchar_t* text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Reads little-endian fields from a resource, keeping the offset from the resource's start
// (templates and version blocks align their parts on that offset).
class Reader {
public:
    // Borrows the bytes; the buffer has to outlive the reader.
    Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    size_t Offset() const { return offset_; }
    size_t Size() const { return size_; }
    bool AtEnd() const { return offset_ >= size_; }
    // Sets the position without a check. A position past the end shows up at the next read, where
    // Take refuses it and sets the overrun flag.
    void Seek(size_t offset) { offset_ = offset; }
    // Rounds up to a multiple of four: 5 becomes 8, while 8 stays 8.
    void Align4() { offset_ = (offset_ + 3) & ~size_t{3}; }

    // Take has already moved the offset on, so the byte just taken lies one behind it.
    uint8_t U8() { return Take(1) ? data_[offset_ - 1] : 0; }
    uint16_t U16()
    {
        if (!Take(2))
            return 0;
        return static_cast<uint16_t>(data_[offset_ - 2] | (data_[offset_ - 1] << 8));
    }
    uint32_t U32()
    {
        // The low half is read in a statement of its own because C++ does not fix the order in
        // which two U16 calls in one expression run.
        const uint32_t low = U16();
        return low | (static_cast<uint32_t>(U16()) << 16);
    }
    int16_t I16() { return static_cast<int16_t>(U16()); }

    // A zero-terminated UTF-16 string.
    std::u16string Text()
    {
        std::u16string text;
        // U16 gives 0 when the data runs out, so a cut-off string ends here too; Overrun tells
        // that case from a real terminator.
        for (char16_t c = U16(); c != 0 && !overrun_; c = U16())
            text += c;
        return text;
    }

    // Reads a counted string, so zeros inside it or at its end are kept as characters.
    std::u16string Chars(size_t count)
    {
        std::u16string text;
        for (size_t i = 0; i < count && !overrun_; ++i)
            text += static_cast<char16_t>(U16());
        return text;
    }

    // Once set, the flag stays set. A test can therefore read a whole structure and ask once at
    // the end whether all of it was there.
    bool Overrun() const { return overrun_; }

private:
    bool Take(size_t n)
    {
        // A failed read parks the offset at the end, so that later reads fail as well and do not
        // pick up stray bytes from the middle of a field.
        if (offset_ + n > size_) {
            overrun_ = true;
            offset_ = size_;
            return false;
        }
        offset_ += n;
        return true;
    }

    const BYTE* data_;
    size_t size_;
    size_t offset_ = 0;
    bool overrun_ = false;
};

// A name-or-ordinal field of a dialog template: 0 (none), 0xFFFF and a number, or a string.
struct NameOrOrdinal {
    // The default is the absent field, so a default-constructed value serves as the expected one
    // where a template names no menu or class.
    enum Kind { kNone, kOrdinal, kName } kind = kNone;
    uint16_t ordinal = 0;
    std::u16string name;

    static NameOrOrdinal Read(Reader& r)
    {
        NameOrOrdinal v;
        const uint16_t first = r.U16();
        if (first == 0)
            return v;
        if (first == 0xFFFF) {
            v.kind = kOrdinal;
            v.ordinal = r.U16();
            return v;
        }
        v.kind = kName;
        // A first unit that is neither 0 nor 0xFFFF already belongs to the string, so it is kept
        // and Text reads the rest up to the terminator.
        v.name += static_cast<char16_t>(first);
        v.name += r.Text();
        return v;
    }
    static NameOrOrdinal Ordinal(uint16_t n) { NameOrOrdinal v; v.kind = kOrdinal; v.ordinal = n; return v; }
    static NameOrOrdinal Name(std::u16string s) { NameOrOrdinal v; v.kind = kName; v.name = std::move(s); return v; }

    bool operator==(const NameOrOrdinal& o) const
    {
        // Comparing all three members works because Read and the two makers leave the member that
        // does not apply at its default.
        return kind == o.kind && ordinal == o.ordinal && name == o.name;
    }
};

// GoogleTest prints values through this operator when a comparison fails. The stream is narrow, so
// characters outside ASCII show as question marks; texts that matter go through Show instead.
std::ostream& operator<<(std::ostream& os, const NameOrOrdinal& v)
{
    switch (v.kind) {
    case NameOrOrdinal::kNone: return os << "(none)";
    case NameOrOrdinal::kOrdinal: return os << "#" << v.ordinal;
    default: break;
    }
    os << '"';
    for (char16_t c : v.name)
        os << (c < 0x80 ? static_cast<char>(c) : '?');
    return os << '"';
}

// Shows UTF-16 texts readably in failure messages: ASCII as is, the rest as \uXXXX.
std::string Show(const std::u16string& text)
{
    std::string out;
    // Holds a backslash, the letter u, four hex digits and the terminator, seven in all; a 16-bit
    // unit never needs more digits.
    char buf[8];
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

// Compares the shown forms, so a mismatch in Japanese text is printed as code units. It expands to
// a plain EXPECT_EQ, which lets a caller stream a message after it.
#define EXPECT_TEXT(expected, actual) EXPECT_EQ(Show(expected), Show(actual))

// Styles read best in hexadecimal.
std::string Hex(uint32_t value)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
    return buf;
}

// Loads the executable once per suite and shares the handle between its tests. DialogTemplate
// inherits these functions but is a suite of its own, so the file is loaded again for it.
class ResourceFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loading as a data file runs no code and resolves no imports, so the tests can read the
        // program without starting it.
        module_ = LoadLibraryExA(BinaryPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite()
    {
        if (module_)
            FreeLibrary(module_);
        module_ = nullptr;
    }

    // A fatal failure here makes GoogleTest skip the test's body, so no test goes on with a null
    // module.
    void SetUp() override
    {
        ASSERT_NE(module_, nullptr) << "cannot load " << BinaryPath() << " as a data file, error "
                                    << GetLastError();
    }

    // The resource tagged Japanese; empty when there is none.
    static std::vector<BYTE> Resource(int type, int name)
    {
        HRSRC info = FindResourceExW(module_, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(name), kJapanese);
        if (!info)
            return {};
        HGLOBAL handle = LoadResource(module_, info);
        const DWORD size = SizeofResource(module_, info);
        const BYTE* data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
        if (!data)
            return {};
        // Returns a copy, which callers may keep without regard to the module. The handle from
        // LoadResource needs no release.
        return std::vector<BYTE>(data, data + size);
    }

    static HMODULE module_;
};

HMODULE ResourceFile::module_ = nullptr;

// ---------------------------------------------------------------------------------------------
// Symbols

TEST(ResourceSymbols, HaveTheNumbersBothSidesUse)
{
    // Compares with literal numbers on purpose: the tests below use the macros themselves, so a
    // renumbering would carry their expectations along with it. No executable is needed, hence a
    // plain TEST.
    EXPECT_EQ(100, IDD_ABOUTBOX);
    EXPECT_EQ(101, IDS_ABOUTBOX);
    EXPECT_EQ(102, IDD_MAIN_DIALOG);
    EXPECT_EQ(128, IDR_MAINFRAME);
    EXPECT_EQ(0x0010, IDM_ABOUTBOX);
    EXPECT_EQ(-1, IDC_STATIC);
}

// ---------------------------------------------------------------------------------------------
// Inventory: every resource, with its language

struct Entry {
    std::u16string type;  // "#n" for a numbered type
    std::u16string name;
    WORD language;
    bool operator<(const Entry& o) const
    {
        // Types and names are ordered as text, so #14 comes before #3. That does no harm, because
        // the expected and the found list are sorted by the same rule.
        return std::tie(type, name, language) < std::tie(o.type, o.name, o.language);
    }
    bool operator==(const Entry& o) const
    {
        return type == o.type && name == o.name && language == o.language;
    }
};

std::u16string Id(LPCWSTR id)
{
    // A resource id may be a small number stored in the pointer itself. It has to be recognised
    // before it is read as a string, since such a pointer leads nowhere; number 3 becomes #3.
    if (IS_INTRESOURCE(id)) {
        const std::string n = "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id));
        return std::u16string(n.begin(), n.end());
    }
    return U16(id);
}

std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    // Sets the stream back to decimal, as std::hex would otherwise stay in force for whatever is
    // printed next.
    return os << "{" << Show(e.type) << ", " << Show(e.name) << ", 0x" << std::hex << e.language
              << std::dec << "}";
}

struct Inventory {
    HMODULE module;
    std::vector<Entry> entries;
};

// Innermost of three nested enumerations: OnType asks for the names of a type, OnName for the
// languages of a name, and this one records the result. The parameter carries the Inventory
// through all of them, and TRUE asks for the next item.
BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param)
{
    reinterpret_cast<Inventory*>(param)->entries.push_back({Id(type), Id(name), language});
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param)
{
    EnumResourceLanguagesW(module, type, name, OnLanguage, param);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR param)
{
    EnumResourceNamesW(module, type, OnName, param);
    return TRUE;
}

TEST_F(ResourceFile, HoldsExactlyTheProgramsResourcesAllTaggedJapanese)
{
    Inventory inventory{module_, {}};
    EnumResourceTypesW(module_, OnType, reinterpret_cast<LONG_PTR>(&inventory));
    std::sort(inventory.entries.begin(), inventory.entries.end());

    std::vector<Entry> expected;
    // Builds the expected entries through Id as well, so both lists spell numbers the same way.
    auto add = [&](int type, int name) {
        expected.push_back({Id(MAKEINTRESOURCEW(type)), Id(MAKEINTRESOURCEW(name)), kJapanese});
    };
    for (int image = 1; image <= 9; ++image)
        add(kIcon, image);                    // the nine images of the group
    add(kDialog, IDD_ABOUTBOX);
    add(kDialog, IDD_MAIN_DIALOG);
    add(kString, IDS_ABOUTBOX / 16 + 1);      // the block of numbers 96 to 111
    add(kGroupIcon, IDR_MAINFRAME);
    add(kVersion, 1);                         // VS_VERSION_INFO
    std::sort(expected.begin(), expected.end());

    // Comparing whole lists catches a missing resource, an extra one and one with the wrong
    // language in a single step.
    EXPECT_EQ(expected, inventory.entries);
}

// One hit is enough, so FALSE ends the enumeration early.
BOOL CALLBACK MarkFound(HMODULE, LPCWSTR, LPWSTR, LONG_PTR param)
{
    *reinterpret_cast<bool*>(param) = true;
    return FALSE;
}

TEST_F(ResourceFile, HasNoManifestMenuAcceleratorOrAnyOtherKind)
{
    for (int type : {kManifest, kMenu, kAccelerator, kToolbar, kBitmap, kCursor, kGroupCursor,
                     kRcData, kMessageTable, kHtml}) {
        // For a type the file lacks, the callback is not called and the flag stays false, so the
        // enumeration's own return value is not needed.
        bool any = false;
        EnumResourceNamesW(module_, MAKEINTRESOURCEW(type), MarkFound, reinterpret_cast<LONG_PTR>(&any));
        EXPECT_FALSE(any) << "resource type #" << type;
    }
}

// ---------------------------------------------------------------------------------------------
// Dialog templates

constexpr uint16_t kButton = 0x0080;
constexpr uint16_t kStatic = 0x0082;

// The text is a NameOrOrdinal because a static control may refer to an icon by number in place of
// holding a string.
struct ExpectedControl {
    uint32_t style;
    int16_t x, y, cx, cy;
    int32_t id;
    uint16_t classAtom;
    NameOrOrdinal text;
};

struct ExpectedDialog {
    int number;
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    std::u16string caption;
    std::vector<ExpectedControl> controls;
};

// The controls stand in template order, which the field test relies on. The hint has to stay
// third, as a later test reads it as controls[2].
const ExpectedDialog kMainDialog{
    IDD_MAIN_DIALOG, 0x90CA00C0, 0x00040010, 0, 0, 150, 47, u"TESSALY Ver 0.00",
    {
        {0x50010001, 7, 24, 65, 16, IDOK, kButton, NameOrOrdinal::Name(u"開く")},
        {0x50010000, 72, 24, 71, 16, IDCANCEL, kButton, NameOrOrdinal::Name(u"終了")},
        {0x50020000, 7, 7, 136, 16, IDC_STATIC, kStatic,
         NameOrOrdinal::Name(u"フォルダをD\uFF06Dするか、フォルダを開くボタンでフォルダを指定してください")},
    }};

// The first control's text is the ordinal of the icon group, not a caption.
const ExpectedDialog kAboutBox{
    IDD_ABOUTBOX, 0x80C800C8, 0, 0, 0, 235, 55, u"バージョン情報 TESSALY",
    {
        {0x50000003, 11, 17, 20, 20, IDC_STATIC, kStatic, NameOrOrdinal::Ordinal(IDR_MAINFRAME)},
        {0x50020080, 40, 10, 119, 8, IDC_STATIC, kStatic, NameOrOrdinal::Name(u"TESSALY Version 1.0")},
        {0x50020000, 40, 25, 119, 8, IDC_STATIC, kStatic, NameOrOrdinal::Name(u"(C) TESSALY project")},
        {0x50030001, 178, 7, 50, 16, IDOK, kButton, NameOrOrdinal::Name(u"OK")},
    }};

// Parametrised by template number, which ctest then shows in the case's name.
class DialogTemplate : public ResourceFile, public ::testing::WithParamInterface<int> {};

// Each read moves the reader on, so the checks have to follow the exact layout of the template.
// Leaving one out, or swapping two of different width, would shift the fields after it.
TEST_P(DialogTemplate, MatchesFieldByField)
{
    const ExpectedDialog& want = GetParam() == IDD_ABOUTBOX ? kAboutBox : kMainDialog;
    const std::vector<BYTE> data = Resource(kDialog, want.number);
    ASSERT_FALSE(data.empty()) << "no Japanese dialog " << want.number;
    Reader r(data.data(), data.size());

    // DLGTEMPLATEEX
    EXPECT_EQ(1, r.U16()) << "dlgVer";
    EXPECT_EQ(0xFFFF, r.U16()) << "signature: an extended template";
    EXPECT_EQ(0u, r.U32()) << "helpID";
    EXPECT_EQ(Hex(want.exStyle), Hex(r.U32())) << "exStyle";
    const uint32_t style = r.U32();
    EXPECT_EQ(Hex(want.style), Hex(style)) << "style";
    // Kept apart from the exact comparison above, so that it still fails if the expected style
    // itself is changed to include one of these flags.
    EXPECT_EQ(0u, style & (DS_CENTER | DS_ABSALIGN | DS_CENTERMOUSE)) << "the toolkit centres";
    const uint16_t count = r.U16();
    // Has to be fatal: the loop below uses the count from the file as the limit for indexing
    // want.controls.
    ASSERT_EQ(want.controls.size(), count) << "cDlgItems";
    EXPECT_EQ(want.x, r.I16());
    EXPECT_EQ(want.y, r.I16());
    EXPECT_EQ(want.cx, r.I16());
    EXPECT_EQ(want.cy, r.I16());
    EXPECT_EQ(NameOrOrdinal{}, NameOrOrdinal::Read(r)) << "menu";
    EXPECT_EQ(NameOrOrdinal{}, NameOrOrdinal::Read(r)) << "window class";
    EXPECT_TEXT(want.caption, r.Text());
    // A template carries the font fields from here to the typeface only when its style has
    // DS_SETFONT (0x40), which both expected styles do.
    EXPECT_EQ(9, r.U16()) << "point size";
    EXPECT_EQ(0, r.U16()) << "weight";
    EXPECT_EQ(0, r.U8()) << "italic";
    EXPECT_EQ(DEFAULT_CHARSET, r.U8()) << "charset";
    EXPECT_TEXT(u"MS UI Gothic", r.Text());

    // DLGITEMTEMPLATEEX, in template order (also the tab order)
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const ExpectedControl& c = want.controls[i];
        // Each item starts on a four-byte boundary counted from the template's start. The texts
        // before it vary in length, so without this step the reads could begin in the padding.
        r.Align4();
        EXPECT_EQ(0u, r.U32()) << "helpID";
        EXPECT_EQ(Hex(0), Hex(r.U32())) << "exStyle";
        EXPECT_EQ(Hex(c.style), Hex(r.U32())) << "style";
        EXPECT_EQ(c.x, r.I16());
        EXPECT_EQ(c.y, r.I16());
        EXPECT_EQ(c.cx, r.I16());
        EXPECT_EQ(c.cy, r.I16());
        // The id is stored as 32 unsigned bits, so IDC_STATIC, which is -1, is expected as
        // 0xFFFFFFFF.
        EXPECT_EQ(static_cast<uint32_t>(c.id), r.U32()) << "id";
        EXPECT_EQ(NameOrOrdinal::Ordinal(c.classAtom), NameOrOrdinal::Read(r)) << "class";
        const NameOrOrdinal text = NameOrOrdinal::Read(r);
        // Compared part by part and not with the operator, so that a wrong Japanese text is shown
        // as code units and not as question marks.
        EXPECT_EQ(c.text.kind, text.kind);
        EXPECT_EQ(c.text.ordinal, text.ordinal);
        EXPECT_TEXT(c.text.name, text.name);
        // A zero length also means that no further bytes have to be skipped before the next item.
        EXPECT_EQ(0, r.U16()) << "extra data";
    }
    // Needed beside the size check below: a failed read leaves the offset at the end of the data,
    // where the two sizes would agree.
    EXPECT_FALSE(r.Overrun());
    r.Align4();
    EXPECT_EQ(data.size(), r.Offset()) << "nothing after the last control";
}

INSTANTIATE_TEST_SUITE_P(Both, DialogTemplate, ::testing::Values(IDD_MAIN_DIALOG, IDD_ABOUTBOX),
                         [](const auto& info) {
                             // Gives case names such as
                             // Both/DialogTemplate.MatchesFieldByField/AboutBox in place of a bare
                             // index.
                             return std::string(info.param == IDD_ABOUTBOX ? "AboutBox" : "MainDialog");
                         });

TEST_F(ResourceFile, HintUsesTheFullWidthAmpersandAndNoMnemonic)
{
    // Reads the expected table, not the file; the field-by-field test ties the two together. A
    // plain ampersand in a static control would mark the next letter as a mnemonic and would not
    // be shown itself.
    const std::u16string& hint = kMainDialog.controls[2].text.name;
    EXPECT_EQ(std::u16string::npos, hint.find(u'&'));
    EXPECT_NE(std::u16string::npos, hint.find(u"D\uFF06D"));
}

// ---------------------------------------------------------------------------------------------
// String table

TEST_F(ResourceFile, StringBlockHoldsTheAboutItemAlone)
{
    const std::vector<BYTE> data = Resource(kString, IDS_ABOUTBOX / 16 + 1);
    ASSERT_FALSE(data.empty());
    Reader r(data.data(), data.size());
    // Strings are stored in blocks of sixteen. For number 101 the block is 101 / 16 + 1 = 7, and
    // the loop runs from 96 to 111.
    for (int number = (IDS_ABOUTBOX / 16) * 16; number < (IDS_ABOUTBOX / 16 + 1) * 16; ++number) {
        // Each string is a 16-bit length followed by that many units without a terminator. An
        // unused number is a zero length alone, so it still has to be read to reach the next one.
        const std::u16string text = r.Chars(r.U16());
        if (number == IDS_ABOUTBOX)
            EXPECT_TEXT(u"バージョン情報 TESSALY(&A)...", text);
        else
            EXPECT_TEXT(u"", text) << "string " << number;
    }
    EXPECT_FALSE(r.Overrun());
    EXPECT_EQ(data.size(), r.Offset());
}

TEST_F(ResourceFile, HasNoApplicationTitleString)
{
    // The same block rule gives 57344 / 16 + 1 = 3585. Since a block exists only if one of its
    // strings does, finding none rules out all sixteen numbers.
    const int block = 0xE000 / 16 + 1;
    EXPECT_EQ(nullptr, FindResourceExW(module_, MAKEINTRESOURCEW(kString), MAKEINTRESOURCEW(block), kJapanese));
    // Asks again without naming a language. Note the argument order: FindResourceW takes the name
    // before the type, FindResourceExW the type before the name.
    EXPECT_EQ(nullptr, FindResourceW(module_, MAKEINTRESOURCEW(block), MAKEINTRESOURCEW(kString)));
}

// ---------------------------------------------------------------------------------------------
// Version block

struct VersionNode {
    uint16_t type = 0;
    std::u16string key;
    std::vector<BYTE> value;  // bytes as stored
    std::u16string text;      // the value of a text node, without its terminator
    // ReadNode takes this as a count of UTF-16 units in a text node and as a count of bytes in a
    // binary one.
    uint16_t valueLength = 0;
    std::vector<VersionNode> children;
};

// One node: wLength, wValueLength, wType, key, padding, value, padding, children.
VersionNode ReadNode(Reader& r, const BYTE* base)
{
    // Calls itself for the children. The base pointer has to be the start of the buffer the reader
    // runs over, because offsets from the reader are used to index it.
    VersionNode node;
    const size_t start = r.Offset();
    const uint16_t length = r.U16();
    node.valueLength = r.U16();
    node.type = r.U16();
    node.key = r.Text();
    r.Align4();
    // The length counts from the node's first byte and takes in its children, so this is where the
    // search for children stops.
    const size_t end = start + length;
    if (node.type == 1) {
        const size_t valueStart = r.Offset();
        node.text = r.Chars(node.valueLength);
        // The counted value normally includes its terminator. One is dropped, so that the text
        // compares equal to a plain literal.
        if (!node.text.empty() && node.text.back() == 0)
            node.text.pop_back();
        node.value.assign(base + valueStart, base + r.Offset());
    } else {
        // The end of the copy is cut to the resource's size, since the length comes from the data
        // itself.
        node.value.assign(base + r.Offset(), base + std::min(r.Offset() + node.valueLength, r.Size()));
        r.Seek(r.Offset() + node.valueLength);
    }
    r.Align4();
    while (r.Offset() < end && !r.Overrun())
        node.children.push_back(ReadNode(r, base));
    r.Seek(end);
    return node;
}

TEST_F(ResourceFile, VersionBlockWalkedInOrder)
{
    const std::vector<BYTE> data = Resource(kVersion, 1);
    ASSERT_FALSE(data.empty());
    Reader r(data.data(), data.size());
    const VersionNode root = ReadNode(r, data.data());
    ASSERT_FALSE(r.Overrun());
    // Rounded up to four, so that the check holds whether or not the root's own length counts the
    // padding at the very end.
    EXPECT_EQ(data.size(), (r.Offset() + 3) & ~size_t{3});

    EXPECT_TEXT(u"VS_VERSION_INFO", root.key);
    // Has to be fatal, as the copy below reads exactly this many bytes. Copying into a real
    // structure also avoids reading the fields through a byte pointer of unknown alignment.
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), root.value.size());
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(0xFEEF04BDu, fixed.dwSignature);
    EXPECT_EQ(0x00010000u, fixed.dwStrucVersion);
    EXPECT_EQ(0u, fixed.dwFileVersionMS);
    EXPECT_EQ(0u, fixed.dwFileVersionLS);
    EXPECT_EQ(0u, fixed.dwProductVersionMS);
    EXPECT_EQ(0u, fixed.dwProductVersionLS);
    EXPECT_EQ(0x3Fu, fixed.dwFileFlagsMask);
    EXPECT_EQ(0u, fixed.dwFileFlags);
    EXPECT_EQ(static_cast<DWORD>(VOS__WINDOWS32), fixed.dwFileOS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed.dwFileType);
    EXPECT_EQ(static_cast<DWORD>(VFT2_UNKNOWN), fixed.dwFileSubtype);
    EXPECT_EQ(0u, fixed.dwFileDateMS);
    EXPECT_EQ(0u, fixed.dwFileDateLS);

    ASSERT_EQ(2u, root.children.size());
    const VersionNode& strings = root.children[0];
    EXPECT_TEXT(u"StringFileInfo", strings.key);
    ASSERT_EQ(1u, strings.children.size()) << "one string table";
    const VersionNode& table = strings.children[0];
    // The key is the language and the code page in hexadecimal: 0411 is Japanese and 03a4 is 932.
    EXPECT_TEXT(u"041103a4", table.key);

    const std::vector<std::pair<std::u16string, std::u16string>> expected{
        {u"CompanyName", u"TESSALY project"},
        {u"FileDescription", u"ドライバ強制インストールソフト"},
        {u"FileVersion", u"0.0.0.0"},
        {u"InternalName", u"TESSALY.exe"},
        {u"LegalCopyright", u"(C) TESSALY project"},
        {u"OriginalFilename", u"TESSALY.exe"},
        {u"ProductName", u"TESSALY"},
        {u"ProductVersion", u"0.0.0.0"},
    };
    // The entries are compared by position, so their order counts as well as their content, and
    // equal sizes keep the index in range.
    ASSERT_EQ(expected.size(), table.children.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const VersionNode& s = table.children[i];
        EXPECT_TEXT(expected[i].first, s.key);
        EXPECT_TEXT(expected[i].second, s.text) << Show(s.key);
        EXPECT_EQ(1, s.type) << Show(s.key) << ": a text value";
        EXPECT_TRUE(s.children.empty());
    }

    const VersionNode& vars = root.children[1];
    EXPECT_TEXT(u"VarFileInfo", vars.key);
    ASSERT_EQ(1u, vars.children.size());
    const VersionNode& translation = vars.children[0];
    EXPECT_TEXT(u"Translation", translation.key);
    EXPECT_EQ(0, translation.type);
    // Two little-endian words, language first: 0x0411, then 0x03A4.
    const std::vector<BYTE> japanese932{0x11, 0x04, 0xA4, 0x03};
    EXPECT_EQ(japanese932, translation.value);
}

// What the desktop's file properties read, through the version library.
TEST_F(ResourceFile, VersionQueriesAnswerAsTheDesktopReadsThem)
{
    const std::wstring path = WidePath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_NE(0u, size) << "error " << GetLastError();
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The version library hands back pointers into the block, so the block has to live as long as
    // they are used and nothing is freed.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The two halves joined by OR are zero only if both are zero.
    EXPECT_EQ(0u, fixed->dwFileVersionMS | fixed->dwFileVersionLS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);

    DWORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one pair of language and code page. Read as a DWORD, the language is
    // the low word, which gives 0x03A40411.
    ASSERT_EQ(4u, length);
    EXPECT_EQ(0x03A40411u, *translation);

    auto query = [&](const wchar_t* key) {
        const std::wstring sub = std::wstring(L"\\StringFileInfo\\041103a4\\") + key;
        wchar_t* text = nullptr;
        UINT chars = 0;
        // A failed query becomes a visible text, so the comparison reports which string is missing
        // and no null pointer is followed.
        if (!VerQueryValueW(block.data(), sub.c_str(), reinterpret_cast<void**>(&text), &chars) || !text)
            return std::u16string(u"(missing)");
        return U16(text);
    };
    EXPECT_TEXT(u"ドライバ強制インストールソフト", query(L"FileDescription"));
    EXPECT_TEXT(u"TESSALY", query(L"ProductName"));
    EXPECT_TEXT(u"0.0.0.0", query(L"ProductVersion"));
    EXPECT_TEXT(u"0.0.0.0", query(L"FileVersion"));
}

// ---------------------------------------------------------------------------------------------
// Icon

struct ExpectedImage {
    int size;
    int bitCount;
};

// The order is that of the group's entries, because the test walks this table and the group side
// by side.
const ExpectedImage kImages[] = {
    {48, 4}, {32, 4}, {16, 4}, {48, 8}, {32, 8}, {16, 8}, {48, 24}, {32, 24}, {16, 24},
};

// Bytes in one bitmap row, which is padded to 32 bits: 48 pixels of 1 bit need (48 + 31) / 32 = 2
// words, so 8 bytes; 16 pixels of 24 bits need 12 words, so 48.
size_t Stride(int bits) { return static_cast<size_t>((bits + 31) / 32) * 4; }

TEST_F(ResourceFile, IconGroupHoldsNineUncompressedImagesInOrder)
{
    const std::vector<BYTE> group = Resource(kGroupIcon, IDR_MAINFRAME);
    ASSERT_FALSE(group.empty());
    Reader r(group.data(), group.size());
    EXPECT_EQ(0, r.U16()) << "reserved";
    EXPECT_EQ(1, r.U16()) << "type: icon";
    ASSERT_EQ(9, r.U16()) << "image count";

    std::set<uint16_t> ids;
    for (const ExpectedImage& want : kImages) {
        SCOPED_TRACE(std::to_string(want.size) + " px, " + std::to_string(want.bitCount) + " bpp");
        // GRPICONDIRENTRY
        EXPECT_EQ(want.size, r.U8()) << "width";
        EXPECT_EQ(want.size, r.U8()) << "height";
        // The field is a single byte, so 256 colours do not fit and deeper images store 0.
        EXPECT_EQ(want.bitCount == 4 ? 16 : 0, r.U8()) << "colour count";
        EXPECT_EQ(0, r.U8()) << "reserved";
        EXPECT_EQ(1, r.U16()) << "planes";
        EXPECT_EQ(want.bitCount, r.U16()) << "bit count";
        const uint32_t bytes = r.U32();
        const uint16_t id = r.U16();
        // The second member of the insert result is false when the number is already in the set,
        // which would mean two entries sharing one image.
        EXPECT_TRUE(ids.insert(id).second) << "image " << id << " listed twice";

        const std::vector<BYTE> image = Resource(kIcon, id);
        ASSERT_FALSE(image.empty()) << "no Japanese RT_ICON " << id;
        EXPECT_EQ(bytes, image.size());
        // Guards the two memory reads below, both of which need no more than a header's length.
        ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
        const BYTE png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        EXPECT_NE(0, std::memcmp(image.data(), png, sizeof png)) << "a PNG image";

        BITMAPINFOHEADER header;
        std::memcpy(&header, image.data(), sizeof header);
        EXPECT_EQ(sizeof(BITMAPINFOHEADER), header.biSize);
        EXPECT_EQ(want.size, header.biWidth);
        EXPECT_EQ(2 * want.size, header.biHeight) << "the XOR image and the AND mask";
        EXPECT_EQ(1, header.biPlanes);
        EXPECT_EQ(want.bitCount, header.biBitCount);
        EXPECT_EQ(static_cast<DWORD>(BI_RGB), header.biCompression);
        EXPECT_EQ(0u, header.biClrUsed);

        // Four bytes for each colour: 64 for 4 bits and 1024 for 8 bits, while 24-bit images have
        // no table.
        const size_t palette = want.bitCount <= 8 ? (size_t{1} << want.bitCount) * 4 : 0;
        const size_t xorBytes = Stride(want.size * want.bitCount) * want.size;
        const size_t andBytes = Stride(want.size) * want.size;
        // For 16 pixels at 4 bits: 40 + 64 + 128 + 64 = 296 bytes. It is fatal because the mask
        // pointer below is worked out from these parts.
        ASSERT_EQ(sizeof header + palette + xorBytes + andBytes, image.size())
            << "colour bits and a 1-bit mask, nothing else (no alpha)";

        // The mask leaves the corners see-through and covers the mark itself.
        const BYTE* mask = image.data() + sizeof header + palette + xorBytes;
        size_t transparent = 0;
        // Counts the set mask bits. The highest bit of a byte is the leftmost pixel, so x = 0 is
        // shifted by 7 and x = 7 by 0. Bitmap rows run from the bottom up, which makes no
        // difference to a count.
        for (int y = 0; y < want.size; ++y)
            for (int x = 0; x < want.size; ++x)
                transparent += (mask[y * Stride(want.size) + x / 8] >> (7 - x % 8)) & 1;
        EXPECT_GT(transparent, 0u);
        // For 16 pixels the count has to stay below 128 of 256.
        EXPECT_LT(transparent, static_cast<size_t>(want.size * want.size) / 2);

        // The function takes a non-const pointer, hence the cast. Asking for the image's own size
        // avoids any scaling, and 0x00030000 is the format version it expects.
        HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image.data()),
                                              static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                              want.size, want.size, LR_DEFAULTCOLOR);
        EXPECT_NE(nullptr, icon) << "the system cannot make an icon of it";
        if (icon)
            DestroyIcon(icon);
    }
    // Shows that no bytes follow the ninth entry. Reading past the end would also leave the reader
    // there, so the overrun flag is checked as well.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Overrun());
}

}  // namespace
}  // namespace resources_test
