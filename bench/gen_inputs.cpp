// Writes the benchmark inputs. Every input comes from a fixed seed through our own generator,
// so the same command gives the same bytes on every machine.
//
//   gen_inputs package DIR      driver package: ~100 INF files, 300 KB to 10 MB, ~70 MB in all
//   gen_inputs data DIR         mfg.dat, CRS.dat, Strings.dat of about 1 KB each
//   gen_inputs small DIR        20,000 INF files of 2 KB in 2,000 folders
//   gen_inputs onefolder DIR    the same 20,000 files in one folder, lower-case names
//   gen_inputs onefolder-upper DIR   the same with upper-case names
//   gen_inputs onefolder-catalog DIR the onefolder files, each naming an absent CatalogFile=
//   gen_inputs collect DIR      200,000 entries (folders and empty files), 1% of them INF files
//   gen_inputs oneline FILE MB  one INF file that is a single line of MB megabytes
//   gen_inputs current DIR      current-layout package: ~100 INF files, 300 KB to 10 MB, with
//                               [Manufacturer] naming decorated models sections
//   gen_inputs current-data DIR mfg.dat naming an install section those files have, CRS.dat,
//                               Strings.dat
//   gen_inputs real DIR         current-layout package with the shape of real INF text: ~100
//                               files, CR LF (its data files are those of current-data)
//   gen_inputs real-lf DIR      the same text with LF line ends
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [lo, hi].
    std::uint64_t Range(std::uint64_t lo, std::uint64_t hi) { return lo + Next() % (hi - lo + 1); }
    bool Chance(unsigned percent) { return Next() % 100 < percent; }
    template <class T>
    const T& Pick(const std::vector<T>& items) { return items[Next() % items.size()]; }

private:
    std::uint64_t m_state;
};

void Die(const std::string& what)
{
    std::fprintf(stderr, "gen_inputs: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void MakeDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Die("mkdir " + path);
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Die("create " + path);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) Die("write " + path);
    if (std::fclose(f) != 0) Die("close " + path);
}

std::string Hex(std::uint64_t value, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

const std::vector<std::string> kModeLists = {
    "640x480 800x600 1024x768",
    "640x480 800x600 1024x768 1280x1024",
    "800x600 640x480 1024x768",
    "640x480 640x480 1600x1200",
    "320x200 640x480 800x600",
    "640x480",  // no blank after it: not the mode text
};

// The body lines that fill a file between and after its sections: what an unpacked display
// driver's INF holds in bulk (device lists, registry lines, string definitions).
std::string FillerLine(Random& rnd)
{
    switch (rnd.Next() % 8) {
    case 0:
        return "%NVIDIA_DEV." + Hex(rnd.Next() & 0xFFFF, 4) + "." + Hex(rnd.Next() & 0xFFFF, 4) +
               "% = nv4_" + Hex(rnd.Next() % 64, 2) + ", PCI\\VEN_10DE&DEV_" + Hex(rnd.Next() & 0xFFFF, 4) +
               "&SUBSYS_" + Hex(rnd.Next() & 0xFFFFFFFF, 8);
    case 1:
        return "HKR,, " + std::string("Reg") + Hex(rnd.Next() % 4096, 3) + ", %REG_DWORD%, 0x" + Hex(rnd.Next() & 0xFFFFFF, 8);
    case 2:
        return "HKR,,Modes,," + rnd.Pick(kModeLists);
    case 3:
        return "; " + std::string(rnd.Range(10, 70), static_cast<char>('a' + rnd.Next() % 26));
    case 4:
        return "nv4_" + Hex(rnd.Next() % 256, 2) + ".sys,,,0x" + Hex(rnd.Next() & 0xFFFF, 4);
    case 5:
        return "";
    case 6:
        return "NVIDIA_DEV." + Hex(rnd.Next() & 0xFFFF, 4) + " = \"Display adapter " + Hex(rnd.Next() & 0xFFFFF, 5) + "\"";
    default:
        return "HKLM,\"Software\\Display\\Setup\\" + Hex(rnd.Next() & 0xFFFF, 4) + "\",\"Value\",0x00010001," +
               std::to_string(rnd.Next() % 100000);
    }
}

// One INF file of about `size` bytes with CR LF line ends. Most files hold the three headers
// in order; a few lack one, hold them in another order or in another case, so that the
// comparison with the script covers the less common paths too.
std::string MakeInf(Random& rnd, std::size_t size)
{
    std::string text;
    text.reserve(size + 256);
    const auto line = [&](const std::string& l) {
        text += l;
        text += "\r\n";
    };
    const auto fillTo = [&](std::size_t target) {
        while (text.size() < target) line(FillerLine(rnd));
    };
    const unsigned variant = static_cast<unsigned>(rnd.Next() % 20);

    line("; Display driver setup file " + Hex(rnd.Next(), 16));
    line("[Version]");
    line("Signature=\"$Windows NT$\"");
    line("Class=Display");
    line("ClassGUID={4D36E968-E325-11CE-BFC1-08002BE10318}");
    line("[Manufacturer]");
    line("%NVIDIA% = NVIDIA.Mfg");
    line("HKR,,Modes,,640x480 800x600");  // before the Mfg header: never changed
    fillTo(size / 20);
    if (variant == 1) line("[nvidia.mfg]");  // another case: not a header
    if (variant != 2) line("[NVIDIA.Mfg] ; models");
    fillTo(size / 10);
    line("HKR,,Modes,," + rnd.Pick(kModeLists));
    fillTo(size * 4 / 10);
    const bool stringsFirst = variant == 3;
    if (stringsFirst) line("[Strings]");
    if (variant != 4) line("[nv_ClearRegistrySwitches]");
    fillTo(size * 6 / 10);
    if (!stringsFirst) line(variant == 5 ? "[strings]" : "[Strings]");
    fillTo(size);
    if (variant == 6) text += "NVIDIA = \"last line without a line end\"";
    if (variant == 7) text += "\x1A trailing bytes after the end of text\r\n";
    return text;
}

std::string MakeDataFile(Random& rnd, const std::string& tag)
{
    std::string text;
    int n = 0;
    while (text.size() < 1000) {
        text += "; " + tag + " line " + std::to_string(++n) + "\r\n";
        text += FillerLine(rnd) + "\r\n";
    }
    return text;
}

void Package(const std::string& dir)
{
    Random rnd(0x7E55A1);
    MakeDir(dir);
    const std::vector<std::string> folders = {
        "",
        "/Display",
        "/Display/WinXP",
        "/Display/WinXP/Lang",
        "/Display/Win2K",
        "/Setup",
        "/Setup/Common",
    };
    for (const auto& f : folders) MakeDir(dir + f);
    const std::vector<std::string> stems = {"OEM", "Display", "nv4_disp", "NVDISP", "nvCpl", "Setup", "nvsvc"};
    const std::vector<std::string> exts = {".INF", ".inf", ".Inf"};

    // A few large files and many medium ones, as in a real package: about 70 MB in all.
    std::vector<std::size_t> sizes = {10u << 20, 6u << 20, 3u << 20, 2u << 20};
    while (sizes.size() < 100) sizes.push_back(static_cast<std::size_t>(rnd.Range(300u << 10, 700u << 10)));

    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string name = rnd.Pick(stems) + std::to_string(i) + rnd.Pick(exts);
        const std::string text = MakeInf(rnd, sizes[i]);
        WriteFile(dir + folders[i % folders.size()] + "/" + name, text);
        total += text.size();
    }
    std::printf("package: %zu INF files, %.1f MB\n", sizes.size(), total / 1048576.0);
}

std::string SectionName(std::uint64_t n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "Section%03u", static_cast<unsigned>(n));
    return buf;
}

// One INF file of the current layout, about `size` bytes, CR LF: [Version] with its catalog,
// [Manufacturer] naming a decorated models section, long models sections, install sections,
// many AddReg sections (one with a mode list), [nv_ClearRegistrySwitches] and a large [Strings].
std::string MakeCurrentInf(Random& rnd, std::size_t size)
{
    std::string text;
    text.reserve(size + 256);
    const auto line = [&](const std::string& l) {
        text += l;
        text += "\r\n";
    };
    const auto device = [&]() { return Hex(rnd.Next() & 0xFFFF, 4); };
    const auto modelsLine = [&]() {
        const std::string dev = device(), sub = Hex(rnd.Next() & 0xFFFF, 4);
        return "%NVIDIA_DEV." + dev + "." + sub + "% = " + SectionName(rnd.Next() % 200) +
               ", PCI\\VEN_10DE&DEV_" + dev + "&SUBSYS_" + sub + "17AA";
    };
    const auto regLine = [&]() {
        return "HKR,,Reg" + Hex(rnd.Next() % 65536, 4) + ",%REG_DWORD%," + std::to_string(rnd.Next() % 100000);
    };
    line("; Display driver setup file " + Hex(rnd.Next(), 16));
    line("");
    line("[Version]");
    line("Signature   = \"$Windows NT$\"");
    line("Class       = Display");
    line("ClassGUID   = {4d36e968-e325-11ce-bfc1-08002be10318}");
    line("Provider    = %NVIDIA%");
    line("DriverVer   = 01/01/2026, 31.0.15." + std::to_string(rnd.Next() % 10000));
    line("CatalogFile = nv_disp.cat");
    line("PnpLockdown = 1");
    line("");
    line("[Manufacturer]");
    line("%NVIDIA% = NVIDIA_Devices,NTamd64.10.0,NTamd64.10.0...16299");
    line("");
    // The models sections: a tenth of the file each for the plain and the two decorated forms.
    for (const char* decoration : {"", ".NTamd64.10.0", ".NTamd64.10.0...16299"}) {
        line("[NVIDIA_Devices" + std::string(decoration) + "]");
        const std::size_t until = text.size() + size / 10;
        while (text.size() < until) line(modelsLine());
        line("");
    }
    // Install sections, each with its AddReg sections, until 60% of the size.
    for (unsigned n = 0; text.size() < size * 6 / 10; ++n) {
        const std::string section = SectionName((n + 45) % 200);  // Section045 first
        line("[" + section + "]");
        line("FeatureScore = F6 ; ranked below the vendor's own driver");
        line("CopyFiles = Display.Files");
        line("AddReg = " + section + "_AddReg, nv_commonBase_addreg");
        line("");
        line("[" + section + "_AddReg]");
        const std::size_t regs = rnd.Range(20, 200);
        for (std::size_t i = 0; i < regs; ++i) line(regLine());
        if (n % 16 == 3) line("HKR,,Modes,,640x480 800x600 1024x768 1280x1024");
        line("");
    }
    line("[nv_ClearRegistrySwitches]");
    for (int i = 0; i < 40; ++i) line("HKR,,Switch" + std::to_string(i) + ",,");
    line("");
    line("[Strings]");
    line("NVIDIA = \"NVIDIA\"");
    while (text.size() < size) {
        line("NVIDIA_DEV." + device() + "." + Hex(rnd.Next() & 0xFFFF, 4) + " = \"Display adapter " +
             Hex(rnd.Next() & 0xFFFFF, 5) + "\"");
    }
    return text;
}

// ~100 current-layout INF files, 300 KB to 10 MB, in three folders.
void CurrentPackage(const std::string& dir)
{
    Random rnd(0xC0BB3E7);
    MakeDir(dir);
    const std::vector<std::string> folders = {"", "/Display.Driver", "/Display.Driver/NVWMI"};
    for (const auto& f : folders) MakeDir(dir + f);
    std::vector<std::size_t> sizes = {10u << 20, 6u << 20, 3u << 20, 2u << 20};
    while (sizes.size() < 100) sizes.push_back(static_cast<std::size_t>(rnd.Range(300u << 10, 700u << 10)));
    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string text = MakeCurrentInf(rnd, sizes[i]);
        WriteFile(dir + folders[i % folders.size()] + "/nv_disp" + std::to_string(i) + ".inf", text);
        total += text.size();
    }
    std::printf("current: %zu INF files, %.1f MB\n", sizes.size(), total / 1048576.0);
}

// Data files for the current input: mfg.dat's models lines name Section045, which every file has.
void CurrentData(const std::string& dir)
{
    Random rnd(0xDA7A2);
    MakeDir(dir);
    // Strings.dat defines each key that mfg.dat's lines use.
    std::string mfg, strings;
    for (int i = 0; i < 12; ++i) {
        const std::string dev = Hex(rnd.Next() & 0xFFFF, 4);
        mfg += "%NVIDIA_DEV." + dev + "% = Section045, PCI\\VEN_10DE&DEV_" + dev + "\r\n";
        strings += "NVIDIA_DEV." + dev + " = \"Added adapter " + dev + "\"\r\n";
    }
    WriteFile(dir + "/mfg.dat", mfg);
    WriteFile(dir + "/CRS.dat", MakeDataFile(rnd, "CRS"));
    WriteFile(dir + "/Strings.dat", strings);
}

// The text of real INF files of current packages, in numbers: lines of 69 bytes on average;
// of every 100 lines about 30 hold a backslash (hardware ids), 36 a quote, 42 a percent sign,
// 4.4 are section headers and 4.4 blank. Thousands of models lines in two decorated models
// sections, many small install and AddReg sections, a large [Strings]; no
// [nv_ClearRegistrySwitches] and, in most files, no mode list, so that no search stops early.
// Per 100 lines: 24 models lines (\ and %), 18 strings (quote), 12 registry lines with a
// quoted name and a %key%, 6 with a %key% only, 6 registry paths (\ and quote), 4.4 headers,
// 4.4 blank lines and 25 lines with none of these (directives, file lists, comments).
class RealShape {
public:
    explicit RealShape(Random& rnd) : m_rnd(rnd) {}

    std::string File(std::size_t size, bool modeList)
    {
        m_text.clear();
        m_text.reserve(size + 256);
        const std::size_t lines = size / 69;
        Line("; Copyright (c) display driver setup file " + Hex(m_rnd.Next(), 16));
        Line("");
        Line("[Version]");
        Line("Signature   = \"$Windows NT$\"");
        Line("Class       = Display");
        Line("ClassGUID   = {4d36e968-e325-11ce-bfc1-08002be10318}");
        Line("Provider    = %NVIDIA%");
        Line("DriverVer   = 01/01/2026, 31.0.15." + std::to_string(m_rnd.Next() % 10000));
        Line("CatalogFile = nv_disp.cat");
        Line("PnpLockdown = 1");
        Line("");
        Line("[Manufacturer]");
        Line("%NVIDIA% = NVIDIA_Devices,NTamd64.10.0,NTamd64.10.0...14310");
        Line("");
        for (const char* decoration : {".NTamd64.10.0", ".NTamd64.10.0...14310"}) {
            Line("[NVIDIA_Devices" + std::string(decoration) + "]");
            for (std::size_t i = 0; i < lines * 12 / 100; ++i) Line(ModelsLine());
            Line("");
        }
        // Install sections, each followed by its AddReg sections, until the strings.
        const std::size_t stringsAt = size * 80 / 100;
        for (unsigned n = 0; m_text.size() < stringsAt; ++n) InstallSections(n, modeList && n == 7);
        Line("[Strings]");
        Line("NVIDIA = \"NVIDIA\"");
        Line("DiskID1 = \"NVIDIA Windows Display Driver Library Disk 1\"");
        while (m_text.size() < size) Line(StringsLine());
        return m_text;
    }

private:
    void Line(const std::string& l)
    {
        m_text += l;
        m_text += "\r\n";
    }
    std::string Device() { return Hex(m_rnd.Next() & 0xFFFF, 4); }
    std::string ModelsLine()
    {
        const std::string dev = Device(), sub = Device(), vendor = Hex(m_rnd.Pick(kSubVendors), 4);
        return "%NVIDIA_DEV." + dev + "." + sub + "." + vendor + "%        = " + SectionName(m_rnd.Next() % 200) +
               ", PCI\\VEN_10DE&DEV_" + dev + "&SUBSYS_" + sub + vendor;
    }
    std::string StringsLine()
    {
        // Keys padded to one column, as the files' own tools write them.
        return "NVIDIA_DEV." + Device() + "." + Device() + "." + Hex(m_rnd.Pick(kSubVendors), 4) + "        = \"NVIDIA " +
               m_rnd.Pick(kProducts) + " " + std::to_string(m_rnd.Range(1000, 4090)) + m_rnd.Pick(kSuffixes) + "\"";
    }
    // One body line of an install or AddReg section, drawn with the shares above (out of 49).
    std::string BodyLine()
    {
        const std::uint64_t pick = m_rnd.Next() % 49;
        const std::string value = "Reg" + Hex(m_rnd.Next() % 65536, 4);
        if (pick < 12)
            return "HKR,,\"PerfLevelSrc_Default_" + value + "Enable\",%REG_DWORD%,0x" + Hex(m_rnd.Next() & 0xFFFFFF, 8);
        if (pick < 18) return "HKR,,DisplayControl_Default_" + value + ",%REG_BINARY%,01,00,00,00,02,00,00,00";
        if (pick < 24)
            return "HKLM,\"SYSTEM\\CurrentControlSet\\Services\\nvlddmkm\\" + value + "\",\"Flags\",0x00010001," +
                   std::to_string(m_rnd.Next() % 256);
        switch (pick % 5) {
        case 0: return "nvd3dumx_" + Hex(m_rnd.Next() % 256, 2) + ".dll,,,0x00004000  ; copied to the system folder";
        case 1: return "CopyFiles = nv_DispFiles_" + Hex(m_rnd.Next() % 4096, 3) + ", nv_WoWFiles_copy, nv_DriverStore_copy";
        case 2: return "; settings for the adapter family " + Hex(m_rnd.Next() & 0xFFFFF, 5) + " and each of its outputs";
        case 3: return "DelReg = nv_" + Hex(m_rnd.Next() % 4096, 3) + "_delreg, nv_commonBase_delreg, nv_legacy_delreg";
        default: return "nvlddmkm_" + Hex(m_rnd.Next() % 256, 2) + ".sys,nvlddmkm.sys,,0x00004000 ; kernel mode driver";
        }
    }
    void InstallSections(unsigned n, bool modeList)
    {
        const std::string section = SectionName((n + 45) % 200);  // Section045 first
        Line("[" + section + "]");
        Line("AddReg = " + section + "_AddReg, nv_commonBase_addreg");
        for (int i = 0; i < 3; ++i) Line(BodyLine());
        Line("");
        for (int part = 0; part < 4; ++part) {
            Line("[" + section + "_AddReg" + (part ? std::to_string(part) : std::string()) + "]");
            const std::size_t body = m_rnd.Range(6, 20);
            for (std::size_t i = 0; i < body; ++i) Line(BodyLine());
            if (modeList && part == 1) Line("HKR,,Modes,,640x480 800x600 1024x768 1280x1024");
            Line("");
        }
    }

    static const std::vector<std::uint64_t> kSubVendors;
    static const std::vector<std::string> kProducts;
    static const std::vector<std::string> kSuffixes;
    Random& m_rnd;
    std::string m_text;
};

const std::vector<std::uint64_t> RealShape::kSubVendors = {0x17AA, 0x1028, 0x103C, 0x1043, 0x10DE, 0x1462, 0x1558};
const std::vector<std::string> RealShape::kProducts = {"GeForce RTX", "GeForce GTX", "RTX A", "Quadro P", "GeForce MX"};
const std::vector<std::string> RealShape::kSuffixes = {"", " Ti", " Laptop GPU", " with Max-Q Design", " Laptop GPU (Generic)"};

// ~100 real-shaped INF files, 300 KB to 10 MB, in three folders; one in ten has a mode list.
// The LF variant is the same text with each CR of a CR LF left out.
void RealPackage(const std::string& dir, bool lf)
{
    Random rnd(0x4EA15A9E);
    MakeDir(dir);
    const std::vector<std::string> folders = {"", "/Display.Driver", "/Display.Driver/NVWMI"};
    for (const auto& f : folders) MakeDir(dir + f);
    std::vector<std::size_t> sizes = {10u << 20, 6u << 20, 3u << 20, 2u << 20};
    while (sizes.size() < 100) sizes.push_back(static_cast<std::size_t>(rnd.Range(300u << 10, 700u << 10)));
    RealShape shape(rnd);
    std::size_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string text = shape.File(sizes[i], i % 10 == 4);
        if (lf) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        WriteFile(dir + folders[i % folders.size()] + "/nv_disp" + std::to_string(i) + ".inf", text);
        total += text.size();
    }
    std::printf("real%s: %zu INF files, %.1f MB\n", lf ? "-lf" : "", sizes.size(), total / 1048576.0);
}

void DataFiles(const std::string& dir)
{
    Random rnd(0xDA7A);
    MakeDir(dir);
    WriteFile(dir + "/mfg.dat", MakeDataFile(rnd, "mfg"));
    WriteFile(dir + "/CRS.dat", MakeDataFile(rnd, "CRS"));
    WriteFile(dir + "/Strings.dat", MakeDataFile(rnd, "Strings"));
}

void SmallFiles(const std::string& dir)
{
    Random rnd(0x5A11);
    MakeDir(dir);
    int files = 0;
    for (int top = 0; top < 40; ++top) {
        const std::string t = dir + "/Pkg" + std::to_string(top);
        MakeDir(t);
        // 40 top folders with 49 sub-folders each and the 40 top folders themselves: 2,000.
        for (int sub = 0; sub < 50; ++sub) {
            const std::string s = sub == 0 ? t : t + "/Sub" + std::to_string(sub);
            if (sub != 0) MakeDir(s);
            for (int k = 0; k < 10; ++k) {
                WriteFile(s + "/Drv" + std::to_string(k) + (k % 2 ? ".INF" : ".inf"), MakeInf(rnd, 2048));
                ++files;
            }
        }
    }
    std::printf("small: %d INF files in 2000 folders\n", files);
}

// The files of SmallFiles, byte for byte and in the same order, all in one folder: the job's
// time per file must not grow with the size of the folder. With catalog, each names a catalog
// file in its [Version] that is not there: a name looked for, and not found, in a large folder.
void OneFolder(const std::string& dir, bool upper, bool catalog = false)
{
    Random rnd(0x5A11);
    MakeDir(dir);
    constexpr int kFiles = 20000;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, upper ? "DRV%05d.INF" : "drv%05d.inf", i);
        std::string text = MakeInf(rnd, 2048);
        if (catalog) text.insert(text.find("[Version]\r\n") + 11, "CatalogFile=nv_disp.cat\r\n");
        WriteFile(dir + "/" + name, text);
    }
    std::printf("onefolder: %d INF files in one folder, %s names%s\n", kFiles, upper ? "upper-case" : "lower-case",
                catalog ? ", each naming an absent catalog" : "");
}

void Collection(const std::string& dir)
{
    Random rnd(0xC011EC7);
    MakeDir(dir);
    const std::vector<std::string> others = {".sys", ".dll", ".cat", ".txt", ".inf.bak", ".info", ".exe", ".cab", ".pnf", ".hlp"};
    // 40 folders with 50 sub-folders each: 2,040 folders and 197,960 files, 2,000 of them INF.
    constexpr int kTop = 40, kSub = 50, kEntries = 200000, kInf = kEntries / 100;
    constexpr int kFolders = kTop + kTop * kSub;
    constexpr int kFiles = kEntries - kFolders;
    std::vector<std::string> leaves;
    for (int top = 0; top < kTop; ++top) {
        const std::string t = dir + "/Dir" + std::to_string(top);
        MakeDir(t);
        for (int sub = 0; sub < kSub; ++sub) {
            leaves.push_back(t + "/sub" + std::to_string(sub));
            MakeDir(leaves.back());
        }
    }
    int inf = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string& folder = leaves[static_cast<std::size_t>(i) % leaves.size()];
        // Every 99th file is an INF file: 2,000 of 197,960.
        const bool isInf = i % 99 == 0 && inf < kInf;
        std::string name = "f" + std::to_string(i);
        if (isInf) {
            name += (i % 2 ? ".INF" : ".inf");
            ++inf;
        } else {
            name += rnd.Pick(others);
        }
        WriteFile(folder + "/" + name, std::string());
    }
    std::printf("collect: %d folders, %d files, %d INF files\n", kFolders, kFiles, inf);
}

void OneLine(const std::string& path, std::size_t megabytes)
{
    Random rnd(0x011E);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Die("create " + path);
    // Printable text with mode-like fragments, never a line end, then one CR LF at the end.
    std::string chunk;
    const std::size_t total = megabytes << 20;
    std::size_t written = 0;
    while (written < total) {
        chunk.clear();
        while (chunk.size() < (1u << 20)) {
            chunk += "HKR,,Modes,,640x480 800x600 [NVIDIA.Mfg] ";
            chunk += std::string(rnd.Range(1, 40), static_cast<char>('a' + rnd.Next() % 26));
        }
        chunk.resize(std::min(chunk.size(), total - written));
        if (written + chunk.size() == total) chunk.replace(chunk.size() - 2, 2, "\r\n");
        if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) Die("write " + path);
        written += chunk.size();
    }
    if (std::fclose(f) != 0) Die("close " + path);
    std::printf("oneline: %zu MB in one line\n", megabytes);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "package") {
        Package(argv[2]);
    } else if (what == "data") {
        DataFiles(argv[2]);
    } else if (what == "small") {
        SmallFiles(argv[2]);
    } else if (what == "onefolder" || what == "onefolder-upper") {
        OneFolder(argv[2], what == "onefolder-upper");
    } else if (what == "onefolder-catalog") {
        OneFolder(argv[2], false, true);
    } else if (what == "collect") {
        Collection(argv[2]);
    } else if (what == "current") {
        CurrentPackage(argv[2]);
    } else if (what == "real" || what == "real-lf") {
        RealPackage(argv[2], what == "real-lf");
    } else if (what == "current-data") {
        CurrentData(argv[2]);
    } else if (what == "oneline" && argc > 3) {
        OneLine(argv[2], static_cast<std::size_t>(std::strtoul(argv[3], nullptr, 10)));
    } else {
        std::fprintf(stderr, "usage: gen_inputs package|data|current|current-data|real|real-lf|small|onefolder|onefolder-upper|onefolder-catalog|collect DIR | oneline FILE MB\n");
        return 2;
    }
    return 0;
}
