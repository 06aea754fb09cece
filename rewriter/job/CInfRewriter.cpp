// The rewrite job.
//
// How a job flows:
//   RunRewriteJob(folder)                          RewriteFolder.cpp
//     CInfRewriter job(folder)                     program folder from the executable's name
//     job.CollectInfFiles() -> ScanFolder(...)     depth-first, every name ending in .inf,
//                                                  listed as its lower-cased full path, and
//                                                  kept as found
//     job.RewriteAll()      -> RewriteBatch(...)   batches of up to kBatchSize files:
//       RewriteFile(...)                           InfFileRewrite: Decide (encoding, first
//                                                  line, the rule of RewriteRule.h), then
//                                                  Write into a new temporary file (data
//                                                  files: DataFiles)
//       FlushBatch(...)                            each temporary file on stable storage
//                                                  (several threads wait for the disk)
//       PutInPlace(...)                            in list order: in the file's place, the
//                                                  file's name lowered
//       FinishBatch(...)                           the new names on stable storage
//     -> one JobResult, its message (MessageOf) shown by the caller
// The job stops at the first entry that cannot be rewritten (a file, or a folder below the
// chosen one that cannot be listed): the files before it stay rewritten, it and the rest stay
// as they were.
#include "rewriter/job/CInfRewriter.h"

#include "rewriter/job/ProgramFolder.h"
#include "platform/CFileFind.h"
#include "platform/platform.h"
#include "platform/ExistingPath.h"
#include "rewriter/job/InfFileRewrite.h"
#include "rewriter/report/ReportText.h"
#include "rewriter/rules/DeviceDecision.h"
#include "rewriter/rules/InstallChecks.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/text/PathText.h"
#include "rewriter/text/TextEncoding.h"
#include "rewriter/text/TextSource.h"
#include "rewriter/tables/RewriteConstants.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// A folder at which the job failed (it could not be listed, or flushed), as an entry of the report.
FileReport FolderFailure(const std::string& folder, platform::DWORD error)
{
    FileReport failure;
    failure.path = failure.foundPath = folder;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::Folder, folder, platform::ErrorText(error));
    return failure;
}

// The file stays as it was: its fate, and the failure told (unless one was noted first).
void MarkFailed(FileReport& report, FailedEntry entry, const std::string& entryPath, std::string reason)
{
    NoteFailure(report, entry, entryPath, std::move(reason));
    report.fate = FileFate::Failed;
}

std::string LastErrorText()
{
    return platform::ErrorText(platform::GetLastError());
}

// Why a file that another program changed while the job ran is left as it is.
constexpr std::string_view kChangedMeanwhile =
    "changed by another program while it was being rewritten: left as that program made it";

// Whether name has the form of a temporary file's: an INF file's name with ".tmp", or with
// ".N.tmp" for N from 1 to 99.
bool IsTemporaryName(std::string_view name)
{
    if (!EndsWithIgnoringAsciiCase(name, kTemporarySuffix)) return false;
    name.remove_suffix(kTemporarySuffix.size());
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < name.size() && dot + 3 >= name.size()) {
        const std::string_view number = name.substr(dot + 1);
        const bool digits = number.find_first_not_of("0123456789") == std::string_view::npos && number[0] != '0';
        if (digits) name = name.substr(0, dot);
    }
    return EndsWithIgnoringAsciiCase(name, kInfSuffix) && name.size() > kInfSuffix.size();
}

// The signature line as a rewrite begins in each encoding.
std::vector<std::string> SignatureStarts()
{
    const std::string line = std::string(kSignature) + std::string(kVersionTag) + std::string(kLineEnd);
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (const char c : line) {
        le += c;
        le += '\0';
        be += '\0';
        be += c;
    }
    return {line, std::string(kUtf8Mark) + line, le, be};
}

// Whether the file holds nothing but the start of a rewrite: the signature line and more, or a
// part of the signature line (a run killed as it began to write).
bool HoldsTheStartOfARewrite(const std::string& path)
{
    platform::File file;
    if (!file.OpenRead(path)) return false;
    char bytes[512];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const auto n = file.Read(bytes + got, sizeof bytes - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    const std::string_view start(bytes, got);
    static const std::vector<std::string> signatures = SignatureStarts();
    for (const std::string& signature : signatures) {
        const std::size_t n = std::min(start.size(), signature.size());
        if (start.substr(0, n) == std::string_view(signature).substr(0, n)) return true;
    }
    return false;
}

// Makes first the smaller of itself and index, whichever thread gets there first: the first
// file in list order that something happened to, among files handled at once.
void LowerTo(std::atomic<std::size_t>& first, std::size_t index)
{
    std::size_t known = first.load();
    while (index < known && !first.compare_exchange_weak(known, index)) {
    }
}

// How many names a temporary file may try: the file's name with ".tmp", then with a number
// before it.
constexpr int kTemporaryNames = 100;

// Creates the temporary file beside found, a new file that no other entry or run has: an entry
// that already has the name (a file left by an earlier run, a link, a folder, another run's
// temporary file) is never opened, emptied or removed, and the next name is tried.
bool CreateTemporary(const std::string& found, const platform::File& source, platform::File& target,
                     std::string& temporary, FileReport& report)
{
    for (int n = 0; n < kTemporaryNames; ++n) {
        temporary = found + (n == 0 ? std::string() : "." + std::to_string(n)) + std::string(kTemporarySuffix);
        switch (target.CreateNew(temporary, source)) {
        case platform::File::CreateResult::Created:
            return true;
        case platform::File::CreateResult::NameTaken:
            report.temporaryNameTaken = true;
            break;
        case platform::File::CreateResult::Failed:
            return false;
        }
    }
    return false;
}

}  // namespace

CInfRewriter::CInfRewriter(const std::string& folder, const JobOptions& options)
    : m_folder(folder),
      m_programDir(LookUpProgramFolder().path),
      m_options(options),
      m_dataFiles(m_programDir),
      m_diskWaits(kDiskThreads),
      m_rewrites(RewriteThreads())
{
}

std::size_t CInfRewriter::RewriteThreads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kRewriteThreads);
}

CInfRewriter::~CInfRewriter() = default;

bool CInfRewriter::CollectInfFiles()
{
    // The named folder may itself be a link; the scan starts from the folder the system finds
    // there, so the files it lists are the files it rewrites. The chosen folder that cannot be
    // listed yields nothing (ScanFailure says why); below it, a folder that cannot be listed is
    // an entry at which the rewrite fails.
    const std::string real = platform::GetRealFolderPath(m_folder);
    // The scan names entries by the full form of the pattern's folder (see CFileFind).
    const std::string pattern = platform::GetFullPathNameA(real + platform::kPathSeparator + "*.*");
    m_scanRoot = pattern.substr(0, platform::FileNameOffset(pattern));
    if (!ScanFolder(real)) return false;
    return !m_infFiles.empty() || m_scanFailed;
}

bool CInfRewriter::ScanFolder(const std::string& folder, const FolderEntry* parent)
{
    // The pattern is appended without looking at how the folder ends: a doubled separator
    // after a drive's root counts once.
    const std::string pattern = folder + platform::kPathSeparator + "*.*";
    // What the folder is, to tell later that its name still leads to it; named as the paths of
    // its entries name it.
    // (A map's entries stay where they are as it grows: the folders below point at this one.)
    const FolderEntry& self = *m_folders.insert_or_assign(platform::FolderOf(platform::GetFullPathNameA(pattern)),
                                                          ListedFolder{platform::IdentityOf(folder), parent})
                                   .first;
    CFileFind finder;
    if (!finder.FindFile(pattern.c_str())) {
        // A folder that is not there (or a drive's root that holds nothing) has nothing to
        // list; any other reason, a path too long among them, is remembered with the place
        // the folder has in the list. Only the first one counts: the rewrite stops there.
        const platform::DWORD error = platform::GetLastError();
        if (!m_scanFailed && !platform::IsNotFoundError(error)) {
            m_scanFailed = true;
            m_scanFailurePosition = m_infFiles.size();
            m_scanFailure = FolderFailure(folder, error);
        }
        return false;
    }
    bool more = true;
    while (more) {
        more = finder.FindNextFile();
        if (finder.IsDots()) continue;
        if (!finder.IsNameSpelled()) {
            NoteUnspelledName(finder);
            continue;
        }
        // Below the named folder, a folder reached through a link, a junction or any other
        // reparse point is not entered: it may lead outside the package, or round in a loop.
        if (finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) && !finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT))
            ScanFolder(finder.GetFilePath(), &self);
        if (IsTemporaryName(finder.GetFileName())) m_leftoverCandidates.push_back(finder.GetFilePath());
        // A folder whose own name ends in .inf is listed too, after its contents. Lowering only
        // changes A to Z, so a name whose last four bytes are not ".inf" in some case is passed
        // over without building its lowered path.
        if (!EndsWithIgnoringAsciiCase(finder.GetFileName(), kInfSuffix)) continue;
        std::string found = finder.GetFilePath();
        std::string lower = ToLowerCopy(found);
        const std::string_view listed(lower);
        if (listed.substr(listed.size() - kInfSuffix.size()) != kInfSuffix) continue;
        m_infFiles.push_back(std::move(lower));
        m_foundPaths.push_back(std::move(found));
        m_listedAsLinks.push_back(finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT));
    }
    finder.Close();
    return true;
}

void CInfRewriter::NoteUnspelledName(const CFileFind& finder)
{
    // A folder (not a link) would be listed, an INF file rewritten: through no ANSI name can
    // either be reached, and a look-alike name may be another entry's. The job fails at it, as
    // at a folder that cannot be listed; a file is in the list at its place. Other entries, as
    // any that the job would not touch, are passed over.
    const bool folder = finder.MatchesMask(FILE_ATTRIBUTE_DIRECTORY);
    if (folder ? finder.MatchesMask(FILE_ATTRIBUTE_REPARSE_POINT) : !EndsWithIgnoringAsciiCase(finder.GetFileName(), kInfSuffix))
        return;
    const std::string shown = finder.GetFilePath();
    if (!m_scanFailed) {
        m_scanFailed = true;
        m_scanFailurePosition = m_infFiles.size();
        FileReport failure;
        failure.path = folder ? shown : ToLowerCopy(shown);
        failure.foundPath = shown;
        failure.fate = FileFate::Failed;
        failure.nameNotInCodePage = true;
        NoteFailure(failure, folder ? FailedEntry::Folder : FailedEntry::InfFile, shown, std::string(kNameNotInCodePage));
        m_scanFailure = std::move(failure);
    }
    if (folder) return;
    m_infFiles.push_back(ToLowerCopy(shown));
    m_foundPaths.push_back(shown);
    m_listedAsLinks.push_back(false);
}

bool CInfRewriter::RewriteAll()
{
    std::vector<FileReport> reports;
    return RewriteAll(reports);
}

bool CInfRewriter::RewriteAll(std::vector<FileReport>& reports)
{
    // A folder that could not be listed fails the job where it stands in the list: the files
    // before it are rewritten.
    const std::size_t reached = m_scanFailed ? m_scanFailurePosition : m_infFiles.size();
    // What the rewrites share is ready before they may run at once, and before the first write.
    // The named devices are the whole instruction: no data file is read.
    const bool devices = m_options.rule == RuleOption::Device;
    if (!devices) m_dataFiles.ReadAhead();
    if (!devices && reached > 0 && (!DataFilesFit(reached, reports) || !HasLinesToInsert(reports))) return false;
    if (m_options.rule == RuleOption::Auto && !DecideAll(reached, reports)) return false;
    if (m_options.rule == RuleOption::Device && !DecideDevices(reached, reports)) return false;
    RemoveLeftovers();
    Entries();
    const std::size_t batchSize = BatchSize(platform::OpenFilesAllowed());
    for (std::size_t first = 0; first < reached; first += batchSize) {
        if (!RewriteBatch(first, std::min(reached, first + batchSize), reports)) return false;
    }
    if (!m_scanFailed) return true;
    reports.push_back(m_scanFailure);
    return false;
}

void CInfRewriter::RemoveLeftovers()
{
    for (const std::string& path : m_leftoverCandidates) {
        const platform::EntryIdentity entry = platform::IdentityOf(path);
        if (!entry.known || entry.isLink || entry.isFolder || entry.links != 1 || !entry.ownedByUser) continue;
        if (!FoldersChanged(path).empty() || !HoldsTheStartOfARewrite(path)) continue;
        if (!m_options.dryRun && !platform::DeleteFileA(path.c_str())) continue;
        m_leftoversRemoved.push_back(path);
    }
}

std::size_t CInfRewriter::BatchSize(std::size_t allowed)
{
    // Two files held open per file of the batch: its temporary file and its original.
    if (allowed <= kOpenFilesBesideABatch + 2) return 1;
    return std::min(kBatchSize, (allowed - kOpenFilesBesideABatch) / 2);
}

CInfRewriter::PendingFile CInfRewriter::RewriteFile(std::size_t index)
{
    const std::string& listed = m_infFiles[index];
    const std::string& found = m_foundPaths[index];
    PendingFile file;
    FileReport& report = file.report;
    report.path = listed;
    report.foundPath = found;
    const auto outcome = [&](FileFate fate) {
        report.fate = fate;
        return std::move(file);
    };
    const auto failed = [&](FailedEntry entry, const std::string& entryPath, std::string reason) {
        MarkFailed(report, entry, entryPath, std::move(reason));
        return std::move(file);
    };

    InfFileRewrite rewrite(found);
    // What the reading before the batches found is handed over: the file is decided on once
    // more only here.
    InfFacts* known = index < m_known.size() && m_known[index] ? &*m_known[index] : nullptr;
    const FileFate verdict = rewrite.Decide(m_options, Entries(), known);
    if (known) m_known[index].reset();
    switch (verdict) {
    case FileFate::AlreadyRewritten:
        return outcome(FileFate::AlreadyRewritten);
    case FileFate::LeftAsItWas:
        report.leftReason = rewrite.Left();
        report.missingSections = rewrite.MissingSections();
        return outcome(FileFate::LeftAsItWas);
    case FileFate::Failed:
        return failed(FailedEntry::InfFile, found, rewrite.ReasonText());
    case FileFate::Rewritten:
        break;
    }

    // A dry run makes the same rewrite and drops its bytes: no temporary file is created. Of
    // what creating one would meet, only a path too long can be told beforehand.
    const bool dryRun = m_options.dryRun;
    platform::File& source = rewrite.Source();
    file.read = source.OpenIdentity();
    file.listedAsLink = m_listedAsLinks[index];
    // A link that another program put in the file's place since the scan was read through: what
    // it leads to is not this file, and the link is that program's to keep.
    if (LinkPutInPlace(file)) return failed(FailedEntry::InfFile, found, std::string(kChangedMeanwhile));
    // The temporary file goes into the folder the scan listed, or nowhere.
    const std::string moved = FoldersChanged(found);
    if (!moved.empty()) return failed(FailedEntry::InfFile, found, moved);
    file.temporary = found + std::string(kTemporarySuffix);
    if (dryRun) {
        if (!platform::PathFits(file.temporary)) return failed(FailedEntry::TemporaryFile, file.temporary, LastErrorText());
        report.temporaryNameTaken = IsExistingFile(file.temporary) || IsExistingFolder(file.temporary);
    } else if (!CreateTemporary(found, source, file.target, file.temporary, report)) {
        return failed(FailedEntry::TemporaryFile, file.temporary, LastErrorText());
    } else {
        file.state = TemporaryState::Written;
    }

    // Every way out before the replacement leaves the INF file as it was, without the
    // temporary file beside it.
    const auto abandon = [&](FailedEntry entry, const std::string& entryPath, std::string reason) {
        MarkFailed(report, entry, entryPath, std::move(reason));
        source.Close();
        if (!RemoveTemporary(file)) NoteFailure(report, FailedEntry::TemporaryFile, file.temporary, LastErrorText());
        return std::move(file);
    };
    LineWriter out(dryRun ? nullptr : &file.target, rewrite.Encoding());
    // A data file that could not be read whole (noted by the rule) or a failed write makes a
    // damaged rewrite.
    if (!rewrite.Write(out, m_dataFiles, report)) return abandon(FailedEntry::InfFile, found, rewrite.ReasonText());
    if (!out.Finish()) return abandon(FailedEntry::TemporaryFile, file.temporary, platform::ErrorText(out.Error()));
    if (ChoiceReadsFile(m_options) && !ReportInstallation(rewrite, report))
        return abandon(FailedEntry::InfFile, found, rewrite.ReasonText());
    // The original is held until its replacement is done, so that freeing its space is left to
    // the batch (see platform::FileHold).
    if (!dryRun) file.original = source.Hold();
    if (!source.Close()) return abandon(FailedEntry::InfFile, found, LastErrorText());
    // The disk starts on it now; the batch waits for it once every file is written.
    if (!dryRun) file.target.StartFlush();
    return outcome(FileFate::Rewritten);
}

const DataFileEntries& CInfRewriter::Entries()
{
    const bool read = ChoiceReadsFile(m_options) && m_options.rule != RuleOption::Device;
    if (!m_entries) m_entries = read ? ReadDataFileEntries(m_programDir) : DataFileEntries();
    return *m_entries;
}

namespace {

// Whether the INF file at path is text of the ANSI code page, by its first bytes (one that
// cannot be read counts as such: its rewrite tells what is wrong with it).
bool IsAnsiFile(const std::string& path)
{
    platform::File file;
    std::string start;
    if (!file.OpenRead(path) || !ReadEncodingStart(file, start)) return true;
    return !IsUnicode(DetectEncoding(start));
}

// A data file that failed the job before anything was written.
FileReport DataFileRefusal(const std::string& path, DataFileProblem problem, std::size_t line, std::string reason)
{
    FileReport failure;
    failure.path = failure.foundPath = path;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::DataFileRefused, path, std::move(reason));
    failure.dataFileProblem = problem;
    failure.dataFileLine = line;
    return failure;
}

}  // namespace

bool CInfRewriter::DataFilesFit(std::size_t count, std::vector<FileReport>& reports)
{
    for (DataFileNote& note : m_dataFiles.Notes()) {
        const std::string line = "line " + std::to_string(note.line);
        switch (note.problem) {
        case DataFileProblem::ReadsAsUtf8:
            m_dataFileWarnings.push_back(std::move(note));
            continue;
        case DataFileProblem::NotText:
            reports.push_back(DataFileRefusal(note.path, note.problem, note.line,
                                              line + ": no text of its encoding (a NUL byte, or bytes that are no UTF-8 "
                                                     "after a UTF-8 mark): save it as ANSI text, or as UTF-8 or UTF-16 "
                                                     "with a byte-order mark; nothing was written"));
            return false;
        case DataFileProblem::NotInCodePage: {
            // A package whose INF files are all Unicode text holds every character.
            bool ansiFileListed = false;
            for (std::size_t i = 0; i < count && !ansiFileListed; ++i) ansiFileListed = IsAnsiFile(m_foundPaths[i]);
            if (!ansiFileListed) continue;
            reports.push_back(DataFileRefusal(
                note.path, note.problem, note.line,
                line + ": a character that the system's code page (" + std::to_string(platform::AnsiCodePage()) +
                    ") cannot hold, and INF files of the package are text of that code page: nothing was written"));
            return false;
        }
        case DataFileProblem::None:
        case DataFileProblem::Absent:
        case DataFileProblem::NoLineToInsert:
            break;
        }
    }
    return true;
}

bool CInfRewriter::HasLinesToInsert(std::vector<FileReport>& reports)
{
    if (!NeedsLinesToInsert(m_options)) return true;
    const DataFiles::Content content = m_dataFiles.ContentOf(kMfgDataFile);
    // One that could not be read fails the first file that needs it, with the system's reason.
    if (content == DataFiles::Content::Lines || content == DataFiles::Content::Unread) return true;
    const bool absent = content == DataFiles::Content::Absent;
    reports.push_back(DataFileRefusal(m_programDir + std::string(kMfgDataFile),
                                      absent ? DataFileProblem::Absent : DataFileProblem::NoLineToInsert, 0,
                                      absent ? "not found: with no line to insert, nothing was written"
                                             : "holds no line to insert (only comments and blank lines): nothing was written"));
    return false;
}

bool CInfRewriter::DecideAll(std::size_t count, std::vector<FileReport>& reports)
{
    const DataFileEntries& entries = Entries();
    m_known.assign(count, std::nullopt);
    // Lines that name no install section go in whichever files take them.
    if (entries.installSections.empty()) return true;
    // The files are read in list order until one settles it: a file that takes mfg.dat's lines,
    // or one that cannot be rewritten (the rewrite fails there; whether a later one takes the
    // lines is not known). Only where none does are they all read, and the install sections each
    // lacks told. They are read on the rewriting threads, each file on one, and a file after
    // one known to settle it is not begun; what was found of a file is handed to its rewrite.
    struct Decided {
        FileFate verdict = FileFate::Failed;
        LeftReason left = LeftReason::None;
        std::vector<std::string> missing;
    };
    std::vector<Decided> decided(count);
    std::atomic<std::size_t> settled{count};
    m_rewrites.Run(count, [&](std::size_t i) {
        if (i > settled.load()) return;
        InfFileRewrite file(m_foundPaths[i]);
        Decided& d = decided[i];
        d.verdict = file.Decide(m_options, entries);
        if (d.verdict == FileFate::Rewritten || d.verdict == FileFate::LeftAsItWas) {
            d.left = file.Left();
            if (d.left == LeftReason::InstallSectionsMissing) d.missing = file.MissingSections();
            m_known[i] = file.TakeFacts();
        }
        // A file with a rule takes the lines: the classic rule whatever sections the file has,
        // the models rule only where it has them all. A file already rewritten took them.
        const bool settles = d.verdict == FileFate::Failed || d.verdict == FileFate::AlreadyRewritten ||
                             d.left == LeftReason::None;
        if (settles) LowerTo(settled, i);
    });
    if (settled.load() < count) return true;
    std::vector<SectionGap> gaps;
    for (std::size_t i = 0; i < count; ++i)
        if (decided[i].left == LeftReason::InstallSectionsMissing) gaps.push_back({m_foundPaths[i], std::move(decided[i].missing)});
    const std::string mfg = m_programDir + std::string(kMfgDataFile);
    FileReport failure;
    failure.path = failure.foundPath = mfg;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::FitsNoFile, mfg, "no INF file has every install section that it names");
    reports.push_back(std::move(failure));
    m_sectionGaps = std::move(gaps);
    return false;
}

namespace {

// The failure of a job that refuses a device: nothing is written.
FileReport DeviceFailure(const std::string& named, std::string reason)
{
    FileReport failure;
    failure.path = failure.foundPath = named;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::Device, named, std::move(reason));
    return failure;
}

// What the devices add to one file, each decided from the file's own lines (decided: each
// device's decision, in the devices' order).
DeviceInsertions InsertionsOf(const std::vector<NamedDevice>& devices, const DeviceFacts& facts, const std::string& path,
                              std::vector<FileDecision>& decided)
{
    DeviceInsertions insertions;
    bool listed = false;
    std::vector<std::string> newKeys;
    for (const NamedDevice& device : devices) {
        FileDecision decision = DecideDevice(device, facts);
        decision.path = path;
        listed = listed || decision.listed;
        if (decision.Adds()) {
            for (const SectionDecision& section : decision.sections)
                if (section.Adds()) insertions.afterModels[section.section].push_back(ModelsLineOf(decision, section, device));
            const std::string key = ToLowerCopy(decision.stringKey);
            if (decision.newString && std::find(newKeys.begin(), newKeys.end(), key) == newKeys.end()) {
                newKeys.push_back(key);
                insertions.afterStrings.push_back(StringLineOf(decision));
            }
        }
        decided.push_back(std::move(decision));
    }
    // Where the file lists a device's chip and nothing is added, it offers them.
    insertions.offersEveryDevice = listed;
    return insertions;
}

}  // namespace

bool CInfRewriter::NameDevices(std::vector<FileReport>& reports)
{
    for (const std::string& named : m_options.devices) {
        const DeviceArgument argument = ReadDeviceArgument(named);
        if (!argument.why.empty()) {
            reports.push_back(DeviceFailure(named, argument.why));
            return false;
        }
        if (argument.device) {
            m_devices.push_back(*argument.device);
            m_devices.back().named = named;
            continue;
        }
        const platform::DisplayAdapterList list = platform::ListDisplayAdapters();
        if (!list.listed) {
            reports.push_back(DeviceFailure(named, list.why));
            return false;
        }
        AdapterDevices adapters = DevicesOfAdapters(list.adapters, argument.thisLike);
        m_passedOver.insert(m_passedOver.end(), adapters.passedOver.begin(), adapters.passedOver.end());
        if (adapters.devices.empty()) {
            reports.push_back(DeviceFailure(named, "no display adapter of this PC reports a valid PCI hardware id"));
            return false;
        }
        for (NamedDevice& device : adapters.devices) {
            device.named = named;
            m_devices.push_back(std::move(device));
        }
    }
    // A device named twice is one device.
    std::vector<NamedDevice> once;
    for (NamedDevice& device : m_devices) {
        const bool known = std::any_of(once.begin(), once.end(), [&](const NamedDevice& d) {
            return d.id == device.id && d.like == device.like;
        });
        if (!known) once.push_back(std::move(device));
    }
    m_devices = std::move(once);
    return true;
}

bool CInfRewriter::DecideDevices(std::size_t count, std::vector<FileReport>& reports)
{
    if (!NameDevices(reports)) return false;
    const DataFileEntries& entries = Entries();
    m_known.assign(count, std::nullopt);
    // Every file is read, each on one of the rewriting threads; decisions[i][d]: what device d
    // receives in file i.
    std::vector<std::vector<FileDecision>> decisions(count);
    m_rewrites.Run(count, [&](std::size_t i) {
        InfFileRewrite file(m_foundPaths[i]);
        if (file.Decide(m_options, entries) == FileFate::Failed) return;
        DeviceFacts facts;
        // A file that cannot be read fails its own rewrite, at its place in the list.
        if (!file.ReadDevices(m_devices, facts)) return;
        InfFacts known = file.TakeFacts();
        known.devices = InsertionsOf(m_devices, facts, m_foundPaths[i], decisions[i]);
        m_known[i] = std::move(known);
    });
    m_deviceReports.clear();
    for (std::size_t d = 0; d < m_devices.size(); ++d) {
        const NamedDevice& device = m_devices[d];
        DeviceReport report;
        report.named = device.named;
        report.name = device.name;
        report.id = FormatPciId(device.id);
        if (device.like) report.like = FormatPciId(*device.like);
        bool refused = false, adds = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (decisions[i].empty() || !decisions[i][d].listed) continue;
            refused = refused || decisions[i][d].Refused();
            adds = adds || decisions[i][d].Adds();
            report.files.push_back(decisions[i][d]);
        }
        report.verdict = refused ? DeviceVerdict::Refused
                         : report.files.empty() ? (device.like ? DeviceVerdict::LikeNotListed : DeviceVerdict::NotListed)
                         : adds ? DeviceVerdict::Added
                                : DeviceVerdict::AlreadyOffered;
        m_deviceReports.push_back(std::move(report));
    }
    // Anything refused: nothing is written.
    for (const DeviceReport& device : m_deviceReports) {
        std::string reason;
        switch (device.verdict) {
        case DeviceVerdict::Added:
        case DeviceVerdict::AlreadyOffered:
            continue;
        case DeviceVerdict::NotListed:
            reason = "no INF file of the package lists its chip (" + device.id.substr(0, 21) +
                     "): the package may not support it; to install it all the same, name a device the package lists "
                     "as its LIKE (--device " + device.id + "=LISTED-ID)";
            break;
        case DeviceVerdict::LikeNotListed:
            reason = "no INF file of the package lists its LIKE " + device.like;
            break;
        case DeviceVerdict::Refused:
            reason = "the lines of its chip name different install sections, name one of them as its LIKE "
                     "(ID=LIKE):";
            for (const FileDecision& file : device.files) {
                for (const SectionDecision& section : file.sections) {
                    if (section.candidates.empty()) continue;
                    reason += " in [" + section.section + "] of " + file.path + ":";
                    for (const ModelsEntry& candidate : section.candidates) {
                        reason += (&candidate == &section.candidates.front() ? " " : ", ") + candidate.section + " (";
                        for (std::size_t k = 0; k < candidate.ids.size(); ++k) reason += (k ? ", " : "") + candidate.ids[k];
                        reason += ", line " + std::to_string(candidate.line) + ")";
                    }
                    reason += ";";
                }
            }
            reason.pop_back();
            break;
        }
        reports.push_back(DeviceFailure(device.name, reason));
        return false;
    }
    return true;
}

bool CInfRewriter::ReportInstallation(InfFileRewrite& rewrite, FileReport& report)
{
    const auto inserted = [&](std::size_t stage) { return report.stagesDone[stage] && !report.dataFileAbsent[stage]; };
    if (inserted(StageOfDataFile(kMfgDataFile))) {
        const bool stringsInserted = inserted(StageOfDataFile(kStringsDataFile));
        // Strings.dat's keys were not looked up in the file: they count only where its lines
        // did not go in.
        if (NeedsEveryKey(rewrite.Facts(), Entries(), stringsInserted) && !rewrite.LookUpEveryKey(Entries())) return false;
        report.lineChecks = CheckModelsLines(rewrite.Facts(), Entries(), stringsInserted);
    }
    const InfFacts& facts = rewrite.Facts();
    // A catalog beside the file signs its original bytes.
    const std::string folder = report.foundPath.substr(0, platform::FileNameOffset(report.foundPath));
    for (const std::string& catalog : facts.catalogs)
        if (IsExistingFile(folder + catalog)) report.catalogs.push_back(catalog);
    return true;
}

bool CInfRewriter::RewriteBatch(std::size_t first, std::size_t last, std::vector<FileReport>& reports)
{
    // 1. Each file's rewrite into its temporary file, whose writeback starts at once; files are
    //    taken in list order by the rewriting threads. A failure ends the batch there: the files
    //    before it go on, it and the rest stay as they were (one after it that was under way
    //    meanwhile is finished, and its temporary file removed below). A file after a failure
    //    already known is not begun.
    std::vector<PendingFile> batch(last - first);
    std::atomic<std::size_t> firstFailed{batch.size()};
    m_rewrites.Run(batch.size(), [&](std::size_t k) {
        if (k > firstFailed.load()) return;
        batch[k] = RewriteFile(first + k);
        if (batch[k].report.fate == FileFate::Failed) LowerTo(firstFailed, k);
    });
    // The files [0, good) go on; when one failed, it is the one at good.
    std::size_t good = firstFailed.load();

    // 2. Every temporary file on stable storage before any of them takes a file's place.
    good = FlushBatch(batch, good);

    // 3. The replacements, one by one in list order.
    for (std::size_t k = 0; k < good; ++k) {
        if (batch[k].state == TemporaryState::Flushed && !PutInPlace(batch[k])) {
            good = k;
            break;
        }
    }
    const bool failed = good < batch.size();
    // The files after a failure stay as they were, without their temporary files.
    for (std::size_t k = good + 1; k < batch.size(); ++k) RemoveTemporary(batch[k]);

    // 4. The new names on stable storage too.
    FileReport folderFailure;
    const bool foldersFlushed = FinishBatch(batch, &folderFailure);
    const std::size_t told = failed ? good + 1 : batch.size();
    for (std::size_t k = 0; k < told; ++k) reports.push_back(std::move(batch[k].report));
    if (failed) return false;
    // A folder that could not be flushed fails the job after the batch's files, which are
    // rewritten (a power loss could still bring back their originals).
    if (foldersFlushed) return true;
    reports.push_back(std::move(folderFailure));
    return false;
}

std::size_t CInfRewriter::FlushBatch(std::vector<PendingFile>& batch, std::size_t count)
{
    const auto written = [](const PendingFile& f) { return f.state == TemporaryState::Written; };
    if (std::any_of(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count), written)) {
        m_diskWaits.Run(count, [&](std::size_t k) {
            PendingFile& file = batch[k];
            if (!written(file)) return;
            if (file.target.Flush() && file.target.Close()) {
                file.state = TemporaryState::Flushed;
            } else {
                file.flushError = platform::GetLastError();
            }
        });
    }
    // The first that could not be flushed ends the batch there.
    for (std::size_t k = 0; k < count; ++k) {
        PendingFile& file = batch[k];
        if (!written(file)) continue;
        MarkFailed(file.report, FailedEntry::TemporaryFile, file.temporary, platform::ErrorText(file.flushError));
        if (!RemoveTemporary(file)) NoteFailure(file.report, FailedEntry::TemporaryFile, file.temporary, LastErrorText());
        return k;
    }
    return count;
}

std::string CInfRewriter::FoldersChanged(const std::string& path) const
{
    // Its folder, then each folder it was listed in, up to the one the job names.
    const auto listed = m_folders.find(platform::FolderOf(path));
    for (const FolderEntry* folder = listed == m_folders.end() ? nullptr : &*listed; folder; folder = folder->second.parent) {
        if (!platform::IdentityOf(folder->first).SameEntry(folder->second.identity))
            return "its folder " + folder->first + " is no longer the folder that was listed (moved, or replaced by a link)";
    }
    return {};
}

bool CInfRewriter::PutInPlace(PendingFile& file)
{
    FileReport& report = file.report;
    const std::string& found = report.foundPath;
    // Right before the replacement: the file must be where the scan saw it, as it was read.
    const std::string moved = FoldersChanged(found);
    if (!moved.empty()) {
        // Its name now leads elsewhere: nothing is removed through it, the temporary file stays
        // in the folder that was moved.
        MarkFailed(report, FailedEntry::InfFile, found, moved);
        return false;
    }
    if (!StillTheFileRead(file)) {
        RemoveTemporary(file);
        MarkFailed(report, FailedEntry::InfFile, found, std::string(kChangedMeanwhile));
        return false;
    }
    // Only the file's own name is lowered; the folders above it keep theirs.
    const std::size_t nameAt = platform::FileNameOffset(found);
    const std::string renamed = found.substr(0, nameAt) + ToLowerCopy(found.substr(nameAt));
    const platform::PutInPlaceResult result = platform::PutInPlace(file.temporary, found, renamed);
    if (result != platform::PutInPlaceResult::NothingChanged) file.state = TemporaryState::Replaced;
    switch (result) {
    case platform::PutInPlaceResult::Done:
        return true;
    case platform::PutInPlaceResult::NameTaken:  // the lower-case name is another file's
        report.nameKept = true;
        return true;
    case platform::PutInPlaceResult::NameKept:  // rewritten, but its name was not lowered
        report.nameKept = true;
        MarkFailed(report, FailedEntry::InfFile, found, LastErrorText());
        return false;
    case platform::PutInPlaceResult::NothingChanged:
        break;
    }
    const std::string reason = LastErrorText();
    platform::DeleteFileA(file.temporary.c_str());
    file.state = TemporaryState::Removed;
    MarkFailed(report, FailedEntry::InfFile, found, reason);
    return false;
}

bool CInfRewriter::LinkPutInPlace(const PendingFile& file)
{
    if (file.listedAsLink) return false;
    const platform::EntryIdentity now = platform::IdentityOf(file.report.foundPath);
    return now.known && now.isLink;
}

bool CInfRewriter::StillTheFileRead(const PendingFile& file)
{
    // The entry itself first: anything but a link is the file it is, with no second look.
    platform::EntryIdentity now = platform::IdentityOf(file.report.foundPath);
    if (now.known && now.isLink) {
        // A link that was not there when the folder was listed is another program's; read
        // through one that was, the file is compared as the file it leads to.
        if (!file.listedAsLink) return false;
        now = platform::IdentityOf(file.report.foundPath, true);
    }
    return now.SameContent(file.read);
}

bool CInfRewriter::RemoveTemporary(PendingFile& file)
{
    if (file.state != TemporaryState::Written && file.state != TemporaryState::Flushed) return true;
    file.target.Close();
    // A name that no longer leads into the folder the scan listed removes nothing.
    if (!FoldersChanged(file.report.foundPath).empty()) return true;
    file.state = TemporaryState::Removed;
    return platform::DeleteFileA(file.temporary.c_str());
}

bool CInfRewriter::FinishBatch(std::vector<PendingFile>& batch, FileReport* failure)
{
    std::vector<std::string> folders;
    for (const PendingFile& file : batch) {
        if (file.state != TemporaryState::Replaced) continue;
        std::string folder = platform::FolderOf(file.report.foundPath);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    if (folders.empty()) return true;  // nothing replaced (a dry run, or a failure first)
    // The folders flushed and the replaced files let go of, all waited for together.
    std::vector<char> flushed(folders.size(), 0);
    std::vector<platform::DWORD> errors(folders.size(), 0);
    std::vector<std::function<void()>> tasks;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        tasks.emplace_back([&, i] {
            flushed[i] = platform::FlushFolder(folders[i]);
            if (!flushed[i]) errors[i] = platform::GetLastError();
        });
    }
    for (PendingFile& file : batch) tasks.emplace_back([&file] { file.original.Release(); });
    m_diskWaits.Run(tasks.size(), [&](std::size_t k) { tasks[k](); });
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (flushed[i]) continue;
        *failure = FolderFailure(folders[i], errors[i]);
        return false;
    }
    return true;
}
