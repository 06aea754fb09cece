// The rewrite of one INF file: it is streamed into its temporary file, through the stages of
// RewriteStages.h, and the temporary file then takes its place.
#include "rewriter/CInfRewriter.h"

#include "platform/platform.h"
#include "rewriter/LineReader.h"
#include "rewriter/LineWriter.h"
#include "rewriter/RewriteConstants.h"
#include "rewriter/StreamSearch.h"
#include "rewriter/TextEncoding.h"
#include "rewriter/TextSource.h"

#include <string>

namespace {

// A first line up to this size is kept in memory while the decision on it is made; a longer
// one is read again from the start of the file once the decision is known.
constexpr std::size_t kFirstLineLimit = 64 * 1024;

// Why a UTF-16 file with an odd number of bytes after its mark is left alone.
constexpr std::string_view kNotUtf16Text = "not UTF-16 text (an odd number of bytes after its byte-order mark)";

// The encoding by the first bytes of the file, which is then read again from its start.
bool ReadEncoding(platform::File& file, TextEncoding* encoding)
{
    char start[4];
    std::size_t got = 0;
    while (got < sizeof start) {
        const auto n = file.Read(start + got, sizeof start - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    *encoding = DetectEncoding(std::string_view(start, got));
    return file.Rewind();
}

// An InsertDataFile stage up to its marker's line: each line is written, then tested.
bool CopyUntilMarker(LineReader& in, LineWriter& out, std::string_view marker)
{
    StreamSearch search(marker);
    while (in.ReadLine([&](std::string_view piece) {
        out.Write(piece);
        search.Feed(piece);
    })) {
        out.WriteLineEnd();
        if (search.Found()) return true;
        search.Reset();
    }
    return false;
}

// A WidenOnce stage: each line is tested as it is written, its first marker replaced.
bool CopyUntilReplaced(LineReader& in, LineWriter& out, std::string_view marker, std::string_view replacement)
{
    StreamReplace replace(marker, replacement);
    while (in.ReadLine([&](std::string_view piece) { replace.Feed(piece, out); })) {
        replace.EndLine(out);
        out.WriteLineEnd();
        if (replace.Replaced()) return true;
    }
    return false;
}

void CopyRest(LineReader& in, LineWriter& out)
{
    while (in.ReadLine([&](std::string_view piece) { out.Write(piece); })) out.WriteLineEnd();
}

}  // namespace

void CInfRewriter::RunStages(LineReader& in, LineWriter& out, FileReport& report)
{
    for (std::size_t i = 0; i < kStages.size(); ++i) {
        const RewriteStage& stage = kStages[i];
        switch (stage.kind) {
        case StageKind::InsertDataFile:
            report.stagesDone[i] = CopyUntilMarker(in, out, stage.marker);
            if (report.stagesDone[i]) report.dataFileAbsent[i] = !AppendDataFile(stage.text, out, report);
            break;
        case StageKind::WidenOnce:
            report.stagesDone[i] = CopyUntilReplaced(in, out, stage.marker, stage.text);
            break;
        }
        // The text has ended inside this stage: every later one reads nothing.
        if (!report.stagesDone[i]) return;
    }
    CopyRest(in, out);
}

bool CInfRewriter::AppendDataFile(std::string_view name, LineWriter& out, FileReport& report)
{
    const std::string path = m_programDir + std::string(name);
    // A data file that exists but cannot be read (a folder, no permission) would leave the
    // file rewritten, signed and without its lines for good: the rewrite fails instead. One
    // that is absent inserts nothing.
    const auto fail = [&](platform::DWORD error) {
        if (report.failedEntry == FailedEntry::None) {
            report.failedEntry = FailedEntry::DataFile;
            report.failedPath = path;
            report.reason = platform::ErrorText(error);
        }
        out.Fail();
    };
    platform::File data;
    if (!data.OpenRead(path)) {
        const platform::DWORD error = platform::GetLastError();
        if (platform::IsNotFoundError(error)) return false;
        fail(error);
        return true;
    }
    TextSource text(data, TextEncoding::Ansi);
    LineReader lines(text);
    if (!IsUnicode(out.Encoding())) {
        CopyRest(lines, out);
    } else {
        // Data files are text of the ANSI code page; a Unicode INF file gets their lines in
        // its own encoding, converted one piece at a time.
        AnsiToUtf8 convert;
        std::string converted;
        while (lines.ReadLine([&](std::string_view piece) {
            converted.clear();
            convert.Convert(piece, converted);
            out.Write(converted);
        })) {
            converted.clear();
            convert.Finish(converted);
            out.Write(converted);
            out.WriteLineEnd();
        }
    }
    // Half a data file would be a damaged rewrite: the INF file then stays as it was.
    if (lines.Failed()) fail(lines.Error());
    return true;
}

FileReport CInfRewriter::RewriteFile(const std::string& path)
{
    FileReport report;
    report.path = path;
    const auto outcome = [&](FileFate fate) {
        report.fate = fate;
        return report;
    };
    // The first failure noted is the one told: the entry that was refused, and why.
    const auto note = [&](FailedEntry entry, const std::string& entryPath, std::string reason) {
        if (report.failedEntry != FailedEntry::None) return;
        report.failedEntry = entry;
        report.failedPath = entryPath;
        report.reason = std::move(reason);
    };
    const auto failed = [&](FailedEntry entry, const std::string& entryPath, std::string reason) {
        note(entry, entryPath, std::move(reason));
        return outcome(FileFate::Failed);
    };
    const auto lastError = [] { return platform::ErrorText(platform::GetLastError()); };
    const std::string temporary = path + std::string(kTemporarySuffix);
    const bool dryRun = m_options.dryRun;

    platform::File source;
    if (!source.OpenRead(path)) return failed(FailedEntry::InfFile, path, lastError());
    TextEncoding encoding = TextEncoding::Ansi;
    if (!ReadEncoding(source, &encoding)) return failed(FailedEntry::InfFile, path, lastError());
    // UTF-32 is no text an INF reader takes: it stays as it is.
    if (encoding == TextEncoding::Utf32LE) return outcome(FileFate::LeftAsItWas);
    if (IsUtf16(encoding)) {
        // An odd number of bytes after the mark is no UTF-16 text: left alone, and reported.
        const long long size = source.Size();
        if (size < 0) return failed(FailedEntry::InfFile, path, lastError());
        if ((size - 2) % 2 != 0) return failed(FailedEntry::InfFile, path, std::string(kNotUtf16Text));
    }
    TextSource text(source, encoding);
    LineReader in(text);
    const auto readFailure = [&] {
        return text.NotText() ? std::string(kNotUtf16Text) : platform::ErrorText(in.Error());
    };

    // A dry run makes the same rewrite and drops its bytes: no temporary file is created. Of
    // what creating one would meet, only a path too long can be told beforehand.
    platform::File target;
    const bool created = dryRun ? platform::PathFits(temporary) : target.Create(temporary);
    if (!created) return failed(FailedEntry::TemporaryFile, temporary, lastError());
    LineWriter out(dryRun ? nullptr : &target, encoding);

    // Every way out before the replacement leaves the INF file as it was, without the
    // temporary file beside it.
    const auto discard = [&](FileFate fate) {
        source.Close();
        if (dryRun) return outcome(fate);
        target.Close();
        if (platform::DeleteFileA(temporary.c_str())) return outcome(fate);
        return failed(FailedEntry::TemporaryFile, temporary, lastError());
    };
    const auto abandon = [&](FailedEntry entry, const std::string& entryPath, std::string reason) {
        note(entry, entryPath, std::move(reason));
        return discard(FileFate::Failed);
    };

    // The byte-order mark stays first (written as U+FEFF in the file's own encoding); the
    // first line is looked at without it.
    if (IsUnicode(encoding)) out.Write(kUtf8Mark);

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
    if (in.Failed()) return abandon(FailedEntry::InfFile, path, readFailure());
    if (signature.Found() && versionTag.Found()) return discard(FileFate::AlreadyRewritten);

    out.Write(kSignature);
    out.Write(kVersionTag);
    out.WriteLineEnd();
    // A first line from another version's rewrite gives way to this version's signature line.
    const bool keepFirstLine = !signature.Found();
    if (firstLineTooLong) {
        if (!in.Rewind()) return abandon(FailedEntry::InfFile, path, readFailure());
        in.ReadLine([&](std::string_view piece) {
            if (keepFirstLine) out.Write(piece);
        });
    } else if (keepFirstLine) {
        out.Write(firstLine);
    }
    if (keepFirstLine) out.WriteLineEnd();

    RunStages(in, out, report);

    // A read that failed part-way would make the rewrite a truncated copy, and a data file
    // that could not be read whole (noted by RunStages) or a failed write a damaged one.
    if (in.Failed()) return abandon(FailedEntry::InfFile, path, readFailure());
    if (!out.Finish()) return abandon(FailedEntry::TemporaryFile, temporary, platform::ErrorText(out.Error()));
    if (!source.Close()) return abandon(FailedEntry::InfFile, path, lastError());
    if (!dryRun && !target.Close()) return abandon(FailedEntry::TemporaryFile, temporary, lastError());
    if (dryRun) return outcome(FileFate::Rewritten);

    switch (platform::PutInPlace(temporary, path)) {
    case platform::PutInPlaceResult::Done:
        return outcome(FileFate::Rewritten);
    case platform::PutInPlaceResult::NothingChanged: {
        const std::string reason = lastError();
        platform::DeleteFileA(temporary.c_str());
        return failed(FailedEntry::InfFile, path, reason);
    }
    case platform::PutInPlaceResult::FileRemoved:  // the complete rewrite stays under the temporary name
        return failed(FailedEntry::TemporaryFile, temporary, lastError());
    case platform::PutInPlaceResult::NameKept:  // rewritten, but its name was not lowered
        break;
    }
    return failed(FailedEntry::InfFile, path, lastError());
}
