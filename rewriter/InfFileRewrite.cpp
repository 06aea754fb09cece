// The rewrite of one INF file: it is streamed into a new temporary file beside it, through the
// stages of RewriteStages.h, and the temporary file then takes its place and the file's name
// is lowered.
#include "rewriter/CInfRewriter.h"

#include "platform/platform.h"
#include "rewriter/LineReader.h"
#include "rewriter/LineWriter.h"
#include "rewriter/PathText.h"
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

FileReport CInfRewriter::RewriteFile(const std::string& listed, const std::string& found)
{
    FileReport report;
    report.path = listed;
    report.foundPath = found;
    const auto outcome = [&](FileFate fate) {
        report.fate = fate;
        return report;
    };

    platform::File source;
    if (!source.OpenRead(found)) return outcome(FileFate::Failed);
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

    // The first line decides, before anything is created: a file already rewritten is only
    // read, so a second run needs no right to write in its folder.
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
    if (in.Failed()) return outcome(FileFate::Failed);
    if (signature.Found() && versionTag.Found()) return outcome(FileFate::AlreadyRewritten);

    platform::File target;
    std::string temporary;
    if (!CreateTemporary(found, source, target, temporary, report)) return outcome(FileFate::Failed);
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

    // Only the file's own name is lowered; the folders above it keep theirs.
    const std::size_t nameAt = platform::FileNameOffset(found);
    const std::string renamed = found.substr(0, nameAt) + ToLowerCopy(found.substr(nameAt));
    switch (platform::PutInPlace(temporary, found, renamed)) {
    case platform::PutInPlaceResult::Done:
        return outcome(FileFate::Rewritten);
    case platform::PutInPlaceResult::NameTaken:  // the lower-case name is another file's
        report.nameKept = true;
        return outcome(FileFate::Rewritten);
    case platform::PutInPlaceResult::NameKept:  // rewritten, but its name was not lowered
        report.nameKept = true;
        break;
    case platform::PutInPlaceResult::NothingChanged:
        platform::DeleteFileA(temporary.c_str());
        break;
    }
    return outcome(FileFate::Failed);
}
