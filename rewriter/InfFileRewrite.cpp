// The rewrite of one INF file: it is streamed into a new temporary file beside it, through the
// stages of RewriteStages.h (or in models mode the models rules there, ModelsRewrite.cpp), and
// the temporary file then takes its place and the file's name is lowered.
#include "rewriter/CInfRewriter.h"

#include "platform/platform.h"
#include "rewriter/ExistingPath.h"
#include "rewriter/LineReader.h"
#include "rewriter/InfSyntax.h"
#include "rewriter/LineWriter.h"
#include "rewriter/ModelsRewrite.h"
#include "rewriter/PathText.h"
#include "rewriter/RewriteConstants.h"
#include "rewriter/StreamSearch.h"
#include "rewriter/TextEncoding.h"
#include "rewriter/TextSource.h"

#include <memory>
#include <string>

namespace {

// A first line up to this size is kept in memory while the decision on it is made; a longer
// one is read again from the start of the file once the decision is known.
constexpr std::size_t kFirstLineLimit = 64 * 1024;

// Why a UTF-16 file with an odd number of bytes after its mark is left alone.
constexpr std::string_view kNotUtf16Text = "not UTF-16 text (an odd number of bytes after its byte-order mark)";
constexpr std::string_view kTooManyModelsSections = "names more models sections in [Manufacturer] than a driver package has";

// The file's first bytes, up to kStartSize (a small INF file whole), and its encoding by them.
constexpr std::size_t kStartSize = 16 * 1024;
constexpr std::size_t kLongestMark = 4;

bool ReadStart(platform::File& file, std::string* start, TextEncoding* encoding)
{
    std::unique_ptr<char[]> bytes(new char[kStartSize]);
    std::size_t got = 0;
    while (got < kLongestMark) {
        const auto n = file.Read(bytes.get() + got, kStartSize - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    start->assign(bytes.get(), got);
    *encoding = DetectEncoding(*start);
    return true;
}

// The classic stages hand the INF file's text over in runs of whole lines (see LineReader's
// Copy functions); write takes each run, the marker or its replacement, as it is to be written.

// A stage's copy: the text up to the first occurrence of the marker, then `written` in its place
// (the marker itself for an InsertDataFile stage, its replacement for a WidenOnce stage), then
// the rest of its line. False when the text ends without the marker (all of it copied).
template <class Write>
bool CopyThroughMarkerLine(LineReader& in, Write& write, std::string_view marker, std::string_view written)
{
    if (!in.CopyUntil(marker, write)) return false;
    write(written);
    in.CopyRestOfLine(write);
    return true;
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

template <class Sink>
bool CInfRewriter::FirstLine::Pass(LineReader& in, Sink&& sink) const
{
    if (held) {
        if (keep) sink(text);
        return true;
    }
    if (!in.Rewind()) return false;
    in.ReadLine([&](std::string_view piece) {
        if (keep) sink(piece);
    });
    return true;
}

bool CInfRewriter::RunStages(LineReader& in, LineWriter& out, const FirstLine& first, ModelsSections* models,
                             FileReport& report)
{
    if (models != nullptr) {
        const auto insert = [&](std::string_view name) {
            bool absent = false;
            const std::size_t lines = AppendDataFile(name, out, report, &absent);
            for (std::size_t i = 0; i < kStages.size(); ++i)
                if (kStages[i].kind == StageKind::InsertDataFile && kStages[i].text == name && absent)
                    report.dataFileAbsent[i] = true;
            return lines;
        };
        ModelsRewrite rules(*models, out, insert, report);
        if (!first.Pass(in, [&](std::string_view piece) { rules.Feed(piece); })) return false;
        if (first.keep) rules.EndLine();
        rules.Run(in);
        return true;
    }

    // Every line of the INF file's own text is also looked at on its way for the header of
    // [Manufacturer], so that the report can tell the file has one. What is written does not
    // depend on it.
    HeaderWatch manufacturer(kManufacturerSection);
    if (!first.Pass(in, [&](std::string_view piece) {
            out.Write(piece);
            manufacturer.Feed(piece);
        }))
        return false;
    if (first.keep) {
        out.WriteLineEnd();
        manufacturer.EndLine();
    }
    const auto write = [&](std::string_view text) {
        out.Write(text);
        manufacturer.Feed(text);
    };
    RunClassicStages(in, write, out, report);
    report.hasManufacturer = manufacturer.Seen();
    return true;
}

template <class Write>
void CInfRewriter::RunClassicStages(LineReader& in, Write& write, LineWriter& out, FileReport& report)
{
    for (std::size_t i = 0; i < kStages.size(); ++i) {
        const RewriteStage& stage = kStages[i];
        switch (stage.kind) {
        case StageKind::InsertDataFile:
            report.stagesDone[i] = CopyThroughMarkerLine(in, write, stage.marker, stage.marker);
            if (report.stagesDone[i]) {
                bool absent = false;
                report.linesInserted += AppendDataFile(stage.text, out, report, &absent);
                report.dataFileAbsent[i] = absent;
                ++report.insertions;
            }
            break;
        case StageKind::WidenOnce:
            report.stagesDone[i] = CopyThroughMarkerLine(in, write, stage.marker, stage.text);
            break;
        }
        // The text has ended inside this stage: every later one reads nothing.
        if (!report.stagesDone[i]) return;
    }
    in.CopyToEnd(write);
}

std::size_t CInfRewriter::AppendDataFile(std::string_view name, LineWriter& out, FileReport& report, bool* absent)
{
    return m_dataFiles.Append(name, out, report, absent);
}

namespace {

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

}  // namespace

CInfRewriter::PendingFile CInfRewriter::WriteTemporary(const std::string& listed, const std::string& found)
{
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
    const bool dryRun = m_options.dryRun;

    platform::File source;
    if (!source.OpenRead(found)) return failed(FailedEntry::InfFile, found, LastErrorText());
    TextEncoding encoding = TextEncoding::Ansi;
    std::string start;
    if (!ReadStart(source, &start, &encoding)) return failed(FailedEntry::InfFile, found, LastErrorText());
    // UTF-32 is no text an INF reader takes: it stays as it is.
    if (encoding == TextEncoding::Utf32LE) return outcome(FileFate::LeftAsItWas);
    if (IsUtf16(encoding)) {
        // An odd number of bytes after the mark is no UTF-16 text: left alone, and reported.
        const long long size = source.Size();
        if (size < 0) return failed(FailedEntry::InfFile, found, LastErrorText());
        if ((size - 2) % 2 != 0) return failed(FailedEntry::InfFile, found, std::string(kNotUtf16Text));
    }
    TextSource text(source, encoding, std::move(start));
    LineReader in(text);
    const auto readFailure = [&] {
        return text.NotText() ? std::string(kNotUtf16Text) : platform::ErrorText(in.Error());
    };

    // The first line decides, before anything is created: a file already rewritten is only
    // read, so a second run needs no right to write in its folder. The first line is looked
    // at without the byte-order mark.
    StreamSearch signature(kSignature);
    StreamSearch versionTag(kVersionTag);
    std::string firstLine;
    bool firstLineTooLong = false;
    in.ReadLine([&](std::string_view piece) {
        signature.Feed(piece);
        versionTag.Feed(piece);
        if (firstLineTooLong || firstLine.size() + piece.size() > kFirstLineLimit) {
            firstLineTooLong = true;
        } else {
            firstLine.append(piece);
        }
    });
    if (in.Failed()) return failed(FailedEntry::InfFile, found, readFailure());
    if (signature.Found() && versionTag.Found()) return outcome(FileFate::AlreadyRewritten);

    // A first line from another version's rewrite gives way to this version's signature line.
    const bool keepFirstLine = !signature.Found();

    // Models mode: a first pass finds the models sections; without [Manufacturer] the file
    // takes the classic rules.
    ModelsSections models;
    if (m_options.models) {
        if (!FindModelsSections(in, keepFirstLine, models)) {
            const bool tooMany = !in.Failed() && models.names.size() >= ModelsSections::kMaxSections;
            return failed(FailedEntry::InfFile, found, tooMany ? std::string(kTooManyModelsSections) : readFailure());
        }
        report.hasManufacturer = models.hasManufacturer;
    }

    // A dry run makes the same rewrite and drops its bytes: no temporary file is created. Of
    // what creating one would meet, only a path too long can be told beforehand.
    platform::File& target = file.target;
    std::string& temporary = file.temporary;
    temporary = found + std::string(kTemporarySuffix);
    if (dryRun) {
        if (!platform::PathFits(temporary)) return failed(FailedEntry::TemporaryFile, temporary, LastErrorText());
        report.temporaryNameTaken = IsExistingFile(temporary) || IsExistingFolder(temporary);
    } else if (!CreateTemporary(found, source, target, temporary, report)) {
        return failed(FailedEntry::TemporaryFile, temporary, LastErrorText());
    }
    LineWriter out(dryRun ? nullptr : &target, encoding);

    // Every way out before the replacement leaves the INF file as it was, without the
    // temporary file beside it.
    const auto abandon = [&](FailedEntry entry, const std::string& entryPath, std::string reason) {
        MarkFailed(report, entry, entryPath, std::move(reason));
        source.Close();
        if (!dryRun && !RemoveTemporary(file)) NoteFailure(report, FailedEntry::TemporaryFile, temporary, LastErrorText());
        return std::move(file);
    };

    // The byte-order mark stays first (written as U+FEFF in the file's own encoding).
    if (IsUnicode(encoding)) out.Write(kUtf8Mark);
    out.Write(kSignature);
    out.Write(kVersionTag);
    out.WriteLineEnd();
    const FirstLine first{keepFirstLine, !firstLineTooLong, firstLine};
    if (!RunStages(in, out, first, models.hasManufacturer ? &models : nullptr, report))
        return abandon(FailedEntry::InfFile, found, readFailure());

    // A read that failed part-way would make the rewrite a truncated copy, and a data file
    // that could not be read whole (noted by RunStages) or a failed write a damaged one.
    if (in.Failed()) return abandon(FailedEntry::InfFile, found, readFailure());
    if (!out.Finish()) return abandon(FailedEntry::TemporaryFile, temporary, platform::ErrorText(out.Error()));
    // The original is held until its replacement is done, so that freeing its space is left to
    // the batch (see platform::FileHold).
    if (!dryRun) file.original = source.Hold();
    if (!source.Close()) return abandon(FailedEntry::InfFile, found, LastErrorText());
    if (dryRun) return outcome(FileFate::Rewritten);
    // The disk starts on it now; the batch waits for it once every file is written.
    target.StartFlush();
    file.pending = true;
    return outcome(FileFate::Rewritten);
}

void CInfRewriter::FlushTemporary(PendingFile& file)
{
    file.flushed = file.target.Flush() && file.target.Close();
    if (!file.flushed) file.flushError = platform::GetLastError();
}

void CInfRewriter::FailFlushed(PendingFile& file)
{
    MarkFailed(file.report, FailedEntry::TemporaryFile, file.temporary, platform::ErrorText(file.flushError));
    if (!RemoveTemporary(file)) NoteFailure(file.report, FailedEntry::TemporaryFile, file.temporary, LastErrorText());
}

bool CInfRewriter::PutTemporaryInPlace(PendingFile& file)
{
    FileReport& report = file.report;
    const std::string& found = report.foundPath;
    file.pending = false;
    // Only the file's own name is lowered; the folders above it keep theirs.
    const std::size_t nameAt = platform::FileNameOffset(found);
    const std::string renamed = found.substr(0, nameAt) + ToLowerCopy(found.substr(nameAt));
    const platform::PutInPlaceResult result = platform::PutInPlace(file.temporary, found, renamed);
    file.replaced = result != platform::PutInPlaceResult::NothingChanged;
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
    MarkFailed(report, FailedEntry::InfFile, found, reason);
    return false;
}

bool CInfRewriter::RemoveTemporary(PendingFile& file)
{
    if (file.temporary.empty() || (!file.pending && !file.target.IsOpen())) return true;
    file.target.Close();
    file.pending = false;
    return platform::DeleteFileA(file.temporary.c_str());
}
