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
            if (report.stagesDone[i]) AppendDataFile(stage.text, out);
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

void CInfRewriter::AppendDataFile(std::string_view name, LineWriter& out)
{
    platform::File data;
    // A missing or unreadable data file inserts nothing.
    if (!data.OpenRead(m_programDir + std::string(name))) return;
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
    if (lines.Failed()) out.Fail();
}

FileReport CInfRewriter::RewriteFile(const std::string& path)
{
    FileReport report;
    report.path = path;
    const auto outcome = [&](FileFate fate) {
        report.fate = fate;
        return report;
    };
    const std::string temporary = path + std::string(kTemporarySuffix);

    platform::File source;
    if (!source.OpenRead(path)) return outcome(FileFate::Failed);
    TextEncoding encoding = TextEncoding::Ansi;
    if (!ReadEncoding(source, &encoding)) return outcome(FileFate::Failed);
    // UTF-32 is no text an INF reader takes: it stays as it is.
    if (encoding == TextEncoding::Utf32LE) return outcome(FileFate::LeftAsItWas);
    if (IsUtf16(encoding)) {
        // An odd number of bytes after the mark is no UTF-16 text: left alone, and reported.
        const long long size = source.Size();
        if (size < 0 || (size - 2) % 2 != 0) return outcome(FileFate::Failed);
    }
    TextSource text(source, encoding);
    LineReader in(text);

    platform::File target;
    if (!target.Create(temporary)) return outcome(FileFate::Failed);
    LineWriter out(target, encoding);

    // Every way out before the replacement leaves the INF file as it was, without the
    // temporary file beside it.
    const auto discard = [&](FileFate fate) {
        source.Close();
        target.Close();
        return outcome(platform::DeleteFileA(temporary.c_str()) ? fate : FileFate::Failed);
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
    if (in.Failed()) return discard(FileFate::Failed);
    if (signature.Found() && versionTag.Found()) return discard(FileFate::AlreadyRewritten);

    out.Write(kSignature);
    out.Write(kVersionTag);
    out.WriteLineEnd();
    // A first line from another version's rewrite gives way to this version's signature line.
    const bool keepFirstLine = !signature.Found();
    if (firstLineTooLong) {
        if (!in.Rewind()) return discard(FileFate::Failed);
        in.ReadLine([&](std::string_view piece) {
            if (keepFirstLine) out.Write(piece);
        });
    } else if (keepFirstLine) {
        out.Write(firstLine);
    }
    if (keepFirstLine) out.WriteLineEnd();

    RunStages(in, out, report);

    // A read that failed part-way would make the rewrite a truncated copy.
    if (in.Failed() || !out.Finish()) return discard(FileFate::Failed);
    const bool sourceClosed = source.Close();
    if (!target.Close() || !sourceClosed) return discard(FileFate::Failed);

    switch (platform::PutInPlace(temporary, path)) {
    case platform::PutInPlaceResult::Done:
        return outcome(FileFate::Rewritten);
    case platform::PutInPlaceResult::NothingChanged:
        platform::DeleteFileA(temporary.c_str());
        break;
    case platform::PutInPlaceResult::FileRemoved:  // the complete rewrite stays under the temporary name
    case platform::PutInPlaceResult::NameKept:     // rewritten, but its name was not lowered
        break;
    }
    return outcome(FileFate::Failed);
}
