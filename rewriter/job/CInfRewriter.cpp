// The rewrite job: the order of its steps.
//
// How a job flows:
//   RunRewriteJob(folder)                          RewriteFolder.cpp
//     CInfRewriter job(folder)                     program folder from the executable's name
//     job.CollectInfFiles() -> PackageScan         depth-first, every name ending in .inf,
//                                                  listed as its lower-cased full path, and
//                                                  kept as found (package/PackageScan.h)
//     job.RewriteAll(reports)
//       DataFilesFit(...), HasLinesToInsert(...)   the data files read ahead; one that is no
//                                                  text, or no mfg.dat line to insert where
//                                                  the rule needs one, fails the job first
//       DecideAll(...)                             with the rule chosen per file (auto): the
//                                                  files read in list order until one settles
//                                                  whether any takes mfg.dat's lines
//                                                  (InfFileRewrite::Decide)
//       RewriteBatch(...)                          batches of up to kBatchSize files:
//         RewriteFile(...)                         on the rewriting threads: DecideFile
//                                                  (encoding, first line, the rule of
//                                                  RewriteRule.h), Replacement::Begin (the
//                                                  temporary file; case twins named in list
//                                                  order),
//                                                  WriteFile (InfFileRewrite::Write; data
//                                                  files: DataFiles)
//         Replacement::Flush(...)                  each temporary file on stable storage
//                                                  (several threads wait for the disk)
//         Replacement::PutInPlace(...)             in list order: in the file's place, the
//                                                  file's name lowered
//         Replacement::Finish(...)                 the new names on stable storage
//                                                  (package/Replacement.h)
//       RemoveLeftovers(...)                       an earlier run's temporary files that hold
//                                                  what their files now hold
//                                                  (package/Leftovers.h)
//     -> one JobReport, its result's message (MessageOf) shown by the caller
// The job stops at the first entry that cannot be rewritten (a file, or a folder below the
// chosen one that cannot be listed): the files before it stay rewritten, it and the rest stay
// as they were.
#include "rewriter/job/CInfRewriter.h"

#include "rewriter/job/ProgramFolder.h"
#include "platform/platform.h"
#include "platform/ExistingPath.h"
#include "rewriter/job/InfFileRewrite.h"
#include "rewriter/report/ReportText.h"
#include "rewriter/rules/DeviceDecision.h"
#include "rewriter/package/Leftovers.h"
#include "rewriter/rules/InstallChecks.h"
#include "rewriter/text/LineWriter.h"
#include "rewriter/text/PathText.h"
#include "rewriter/text/TextEncoding.h"
#include "rewriter/text/TextSource.h"
#include "rewriter/tables/RewriteConstants.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

namespace {

// Makes first the smaller of itself and index, whichever thread gets there first: the first
// file in list order that something happened to, among files handled at once.
void LowerTo(std::atomic<std::size_t>& first, std::size_t index)
{
    std::size_t known = first.load();
    while (index < known && !first.compare_exchange_weak(known, index)) {
    }
}

}  // namespace

CInfRewriter::CInfRewriter(const std::string& folder, const JobOptions& options)
    : m_folder(folder),
      m_programDir(LookUpProgramFolder().path),
      m_options(options),
      m_dataFiles(m_programDir),
      m_diskWaits(kDiskThreads),
      m_rewrites(RewriteThreads()),
      m_replacement(m_scan.Folders(), m_diskWaits)
{
}

std::size_t CInfRewriter::RewriteThreads()
{
    return std::clamp<std::size_t>(platform::ProcessorsAllowed(), 1, kRewriteThreads);
}

CInfRewriter::~CInfRewriter() = default;

bool CInfRewriter::CollectInfFiles()
{
    // The chosen folder that cannot be listed yields nothing (ScanFailure says why); below it, a
    // folder that cannot be listed is an entry at which the rewrite fails.
    // Each folder is held open from its listing on, as many as a batch holds files.
    m_scan.HoldFoldersAtMost(BatchSize(platform::OpenFilesAllowed()));
    const bool listed = m_scan.Scan(m_folder);
    m_infFiles.reserve(m_scan.Files().size());
    for (ListedFile& file : m_scan.Files()) m_infFiles.push_back({std::move(file), std::nullopt});
    m_scan.Files().clear();
    if (!listed) return false;
    return !m_infFiles.empty() || m_scan.Failure();
}

std::vector<std::string> CInfRewriter::InfFiles() const
{
    std::vector<std::string> paths;
    for (const JobFile& entry : m_infFiles) paths.push_back(entry.file.listed);
    return paths;
}

std::vector<std::string> CInfRewriter::FoundPaths() const
{
    std::vector<std::string> paths;
    for (const JobFile& entry : m_infFiles) paths.push_back(entry.file.found);
    return paths;
}

bool CInfRewriter::RewriteAll(std::vector<FileReport>& reports)
{
    // A folder that could not be listed fails the job where it stands in the list: the files
    // before it are rewritten.
    const auto& scanFailure = m_scan.Failure();
    const std::size_t reached = scanFailure ? scanFailure->position : m_infFiles.size();
    // Another run at work in the package (or inside or around it): nothing is read or written.
    if (const auto& refusal = m_scan.Refusal()) {
        reports.push_back(*refusal);
        return false;
    }
    // What the rewrites share is ready before they may run at once, and before the first write.
    // The named devices are the whole instruction: no data file is read.
    const bool devices = m_options.rule == RuleOption::Device;
    if (!devices) m_dataFiles.ReadAhead();
    if (!devices && reached > 0 && (!DataFilesFit(reached, reports) || !HasLinesToInsert(reports))) return false;
    if (m_options.rule == RuleOption::Auto && !DecideAll(reached, reports)) return false;
    if (m_options.rule == RuleOption::Device && !DecideDevices(reached, reports)) return false;
    Entries();
    std::size_t batchSize = BatchSize(platform::OpenFilesAllowed());
    bool done = true;
    for (std::size_t first = 0; done && first < reached;) {
        const std::size_t last = std::min(reached, first + batchSize);
        done = RewriteBatch(first, last, reports, &first);
        // Short of room, the job goes on one file after the other, from the file that met it: the
        // outcome is then that of one file after the other.
        if (first < last) batchSize = 1;
    }
    // An earlier run's temporary files go once their files hold the rewrite they hold.
    m_leftoversRemoved = RemoveLeftovers(m_scan.LeftoverCandidates(), m_rewritesInPlace, m_scan.Folders(), m_options.dryRun);
    if (!done) return false;
    if (!scanFailure) return true;
    reports.push_back(scanFailure->entry);
    return false;
}

std::size_t CInfRewriter::BatchSize(std::size_t allowed)
{
    // Two files held open per file of the batch, its temporary file and its original, and two
    // folders: as many folders held from the scan on, and as many opened again for the batch.
    if (allowed <= kOpenFilesBesideABatch + 4) return 1;
    return std::min(kBatchSize, (allowed - kOpenFilesBesideABatch) / 4);
}

PendingFile CInfRewriter::RewriteFile(std::size_t index, NameTurn& turn)
{
    JobFile& entry = m_infFiles[index];
    PendingFile file;
    file.report.path = entry.file.listed;
    file.report.foundPath = entry.file.found;
    file.listedAsLink = entry.file.listedAsLink;
    // Memory that cannot be had fails the file, as any other reason would, its temporary file
    // removed: never the process.
    try {
        // Read, written and replaced in the folder the scan listed, held open, or not at all.
        std::string why;
        file.folder = m_scan.Folders().Open(entry.file.found, &why);
        if (!file.folder) {
            MarkFailed(file.report, FailedEntry::InfFile, file.report.foundPath, std::move(why));
            return file;
        }
        InfFileRewrite rewrite(entry.file.found, file.folder.get(), entry.file.listedAsLink);
        try {
            if (!DecideFile(entry, rewrite, file.report)) return file;
            if (!m_replacement.Begin(file, rewrite.Source(), m_options.dryRun, turn)) return file;
            WriteFile(rewrite, file);
        } catch (const std::bad_alloc&) {
            m_replacement.Abandon(file, rewrite.Source(), FailedEntry::InfFile, file.report.foundPath, std::string(kOutOfMemory));
        }
    } catch (const std::bad_alloc&) {
        MarkFailed(file.report, FailedEntry::InfFile, file.report.foundPath, std::string(kOutOfMemory));
    }
    return file;
}

bool CInfRewriter::DecideFile(JobFile& entry, InfFileRewrite& rewrite, FileReport& report)
{
    // What the reading before the batches found is handed over: the file is decided on once
    // more only here.
    InfFacts* known = entry.known ? &*entry.known : nullptr;
    const FileFate verdict = rewrite.Decide(m_options, Entries(), known);
    if (known) entry.known.reset();
    switch (verdict) {
    case FileFate::AlreadyRewritten:
        report.fate = FileFate::AlreadyRewritten;
        return false;
    case FileFate::LeftAsItWas:
        report.leftReason = rewrite.Left();
        report.missingSections = rewrite.MissingSections();
        report.fate = FileFate::LeftAsItWas;
        return false;
    case FileFate::Failed:
        m_replacement.Fail(report, FailedEntry::InfFile, report.foundPath, rewrite.ReasonText());
        return false;
    case FileFate::Rewritten:
        break;
    }
    return true;
}

void CInfRewriter::WriteFile(InfFileRewrite& rewrite, PendingFile& file)
{
    FileReport& report = file.report;
    const std::string& found = report.foundPath;
    // A dry run makes the same rewrite and drops its bytes.
    const bool dryRun = m_options.dryRun;
    platform::File& source = rewrite.Source();
    LineWriter out(dryRun ? nullptr : &file.target, rewrite.Encoding());
    // A data file that could not be read whole (noted by the rule) or a failed write makes a
    // damaged rewrite.
    const bool written = rewrite.Write(out, m_dataFiles, report);
    const bool finished = written && out.Finish();
    file.noSpace = !finished && platform::IsNoSpaceError(out.Error());
    if (!written) return m_replacement.Abandon(file, source, FailedEntry::InfFile, found, rewrite.ReasonText());
    if (!finished)
        return m_replacement.Abandon(file, source, FailedEntry::TemporaryFile, file.temporary, platform::ErrorText(out.Error()));
    if (ChoiceReadsFile(m_options) && !ReportInstallation(rewrite, report))
        return m_replacement.Abandon(file, source, FailedEntry::InfFile, found, rewrite.ReasonText());
    if (!source.Close()) return m_replacement.Abandon(file, source, FailedEntry::InfFile, found, platform::ErrorText(platform::GetLastError()));
    // The disk starts on it now; the batch waits for it once every file is written.
    if (!dryRun) file.target.StartFlush();
    report.fate = FileFate::Rewritten;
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
            for (std::size_t i = 0; i < count && !ansiFileListed; ++i) ansiFileListed = IsAnsiFile(m_infFiles[i].file.found);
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
        Decided& d = decided[i];
        try {
            // A folder that cannot be had fails the file's rewrite, at its place.
            std::string why;
            const ListedFolders::Handle folder = m_scan.Folders().Open(m_infFiles[i].file.found, &why);
            InfFileRewrite file(m_infFiles[i].file.found, folder.get(), m_infFiles[i].file.listedAsLink);
            if (folder) d.verdict = file.Decide(m_options, entries);
            if (d.verdict == FileFate::Rewritten || d.verdict == FileFate::LeftAsItWas) {
                d.left = file.Left();
                if (d.left == LeftReason::InstallSectionsMissing) d.missing = file.MissingSections();
                m_infFiles[i].known = file.TakeFacts();
            }
        } catch (const std::bad_alloc&) {
            // The file's rewrite fails the same way when it reads the file again.
            d = Decided();
            m_infFiles[i].known.reset();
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
        if (decided[i].left == LeftReason::InstallSectionsMissing) gaps.push_back({m_infFiles[i].file.found, std::move(decided[i].missing)});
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
FileReport DeviceFailure(const std::string& named, std::string reason, std::vector<std::string> details = {})
{
    FileReport failure;
    failure.details = std::move(details);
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
    std::string first;
    if (const std::string why = TwoWaysOfOneDevice(m_options.devices, &first); !why.empty()) {
        reports.push_back(DeviceFailure(first, why));
        return false;
    }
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
    for (std::size_t i = 0; i < count; ++i) m_infFiles[i].known.reset();
    // Every file is read, each on one of the rewriting threads; decisions[i][d]: what device d
    // receives in file i.
    std::vector<std::vector<FileDecision>> decisions(count);
    m_rewrites.Run(count, [&](std::size_t i) {
        std::string why;
        const ListedFolders::Handle folder = m_scan.Folders().Open(m_infFiles[i].file.found, &why);
        InfFileRewrite file(m_infFiles[i].file.found, folder.get(), m_infFiles[i].file.listedAsLink);
        if (!folder || file.Decide(m_options, entries) == FileFate::Failed) return;
        DeviceFacts facts;
        // A file that cannot be read fails its own rewrite, at its place in the list.
        if (!file.ReadDevices(m_devices, facts)) return;
        InfFacts known = file.TakeFacts();
        known.devices = InsertionsOf(m_devices, facts, m_infFiles[i].file.found, decisions[i]);
        m_infFiles[i].known = std::move(known);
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
        std::vector<std::string> details;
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
            // Each section and each of its candidates on a line of its own: there may be dozens.
            reason = "the lines of its chip name different install sections, name one of them as its LIKE "
                     "(ID=LIKE):";
            for (const FileDecision& file : device.files) {
                for (const SectionDecision& section : file.sections) {
                    if (section.candidates.empty()) continue;
                    details.push_back("  in [" + section.section + "] of " + file.path + ":");
                    for (const ModelsEntry& candidate : section.candidates) {
                        std::string line = "    " + candidate.section + " (";
                        for (std::size_t k = 0; k < candidate.ids.size(); ++k) line += (k ? ", " : "") + candidate.ids[k];
                        details.push_back(line + ", line " + std::to_string(candidate.line) + ")");
                    }
                }
            }
            break;
        }
        reports.push_back(DeviceFailure(device.name, reason, std::move(details)));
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
        report.lineChecks = CheckModelsLines(rewrite.Facts(), Entries(), stringsInserted, report.rule == RuleKind::Models);
    }
    const InfFacts& facts = rewrite.Facts();
    // A catalog beside the file signs its original bytes.
    const std::string folder = report.foundPath.substr(0, platform::FileNameOffset(report.foundPath));
    for (const std::string& catalog : facts.catalogs)
        if (IsFileReached(folder + catalog)) report.catalogs.push_back(catalog);
    return true;
}

bool CInfRewriter::RewriteBatch(std::size_t first, std::size_t last, std::vector<FileReport>& reports, std::size_t* again)
{
    *again = last;
    // 1. Each file's rewrite into its temporary file, whose writeback starts at once; files are
    //    taken in list order by the rewriting threads (files whose names differ only in case
    //    take their temporary names in list order). A failure ends the batch there: the files
    //    before it go on, it and the rest stay as they were (one after it that was under way
    //    meanwhile is finished, and its temporary file removed below). A file after a failure
    //    already known is not begun.
    std::vector<PendingFile> batch(last - first);
    std::atomic<std::size_t> firstFailed{batch.size()};
    std::vector<std::string_view> listed;
    for (std::size_t i = first; i < last; ++i) listed.push_back(m_infFiles[i].file.listed);
    NameOrder names(listed);
    // What the reading before the batches found for the named devices, for a file tried again.
    const bool devices = m_options.rule == RuleOption::Device && batch.size() > 1;
    std::vector<std::optional<InfFacts>> handedOver(devices ? batch.size() : 0);
    m_rewrites.Run(batch.size(), [&](std::size_t k) {
        NameTurn turn(names, k);
        if (k > firstFailed.load()) return;
        if (devices) handedOver[k] = m_infFiles[first + k].known;
        batch[k] = RewriteFile(first + k, turn);
        if (batch[k].report.fate == FileFate::Failed) LowerTo(firstFailed, k);
    });
    // The files [0, good) go on; when one failed, it is the one at good.
    std::size_t good = firstFailed.load();

    // 2. Every temporary file on stable storage before any of them takes a file's place.
    good = m_replacement.Flush(batch, good);

    // 3. The replacements, one by one in list order.
    good = m_replacement.PutInPlace(batch, good);
    const bool failed = good < batch.size();
    // The files after a failure stay as they were, without their temporary files.
    for (std::size_t k = good + 1; k < batch.size(); ++k) m_replacement.RemoveTemporary(batch[k]);
    // A file short of room beside others of its batch is tried again alone, once theirs is free.
    const bool tryAgain = failed && batch.size() > 1 && batch[good].noSpace;
    if (tryAgain) {
        *again = first + good;
        if (devices) m_infFiles[*again].known = std::move(handedOver[good]);
    }

    // 4. The new names on stable storage too.
    FileReport folderFailure;
    const bool foldersFlushed = m_replacement.Finish(batch, &folderFailure);
    const std::size_t told = !failed ? batch.size() : tryAgain ? good : good + 1;
    for (std::size_t k = 0; k < told; ++k) {
        const PendingFile& file = batch[k];
        const std::string& listed = m_infFiles[first + k].file.listed;
        if (file.state == TemporaryState::Replaced) m_rewritesInPlace.emplace(listed, file.replacedAt);
        if (file.report.fate == FileFate::AlreadyRewritten) m_rewritesInPlace.emplace(listed, file.report.foundPath);
        reports.push_back(std::move(batch[k].report));
    }
    if (failed && !tryAgain) return false;
    // A folder that could not be flushed fails the job after the batch's files, which are
    // rewritten (a power loss could still bring back their originals).
    if (foldersFlushed) return true;
    *again = last;
    reports.push_back(std::move(folderFailure));
    return false;
}
