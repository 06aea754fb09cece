// The rewrite of the listed INF files: each one is streamed into its temporary file, which
// then takes its place.
#include "rewriter/CInfRewriter.h"

#include "platform/platform.h"
#include "rewriter/LineReader.h"
#include "rewriter/LineWriter.h"
#include "rewriter/RewriteConstants.h"
#include "rewriter/StreamSearch.h"

#include <string>

namespace {

// A first line up to this size is kept in memory while the decision on it is made; a longer
// one is read again from the start of the file once the decision is known.
constexpr std::size_t kFirstLineLimit = 64 * 1024;

enum class Encoding { Ansi, Utf8, Utf16 };

Encoding DetectEncoding(LineReader& reader)
{
    const std::string_view start = reader.Peek(kUtf8Mark.size());
    if (start.size() >= 2 && ((start[0] == '\xFF' && start[1] == '\xFE') || (start[0] == '\xFE' && start[1] == '\xFF')))
        return Encoding::Utf16;
    if (start == kUtf8Mark) return Encoding::Utf8;
    return Encoding::Ansi;
}

// Reads the lines of one stage. Stages that insert a data file write each line and only then
// test it; the mode stage tests each line before it is written.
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

void CopyUntilModeReplaced(LineReader& in, LineWriter& out)
{
    StreamReplace replace(kModeText, kModeReplacement);
    while (in.ReadLine([&](std::string_view piece) { replace.Feed(piece, out); })) {
        replace.EndLine(out);
        out.WriteLineEnd();
        if (replace.Replaced()) return;
    }
}

void CopyRest(LineReader& in, LineWriter& out)
{
    while (in.ReadLine([&](std::string_view piece) { out.Write(piece); })) out.WriteLineEnd();
}

}  // namespace

bool CInfRewriter::RewriteAll()
{
    for (const auto& path : m_infFiles) {
        if (RewriteFile(path) == FileResult::Failed) return false;
    }
    return true;
}

void CInfRewriter::AppendDataFile(std::string_view name, LineWriter& out)
{
    platform::File data;
    // A missing or unreadable data file inserts nothing.
    if (!data.OpenRead(m_programDir + std::string(name))) return;
    LineReader lines(data);
    CopyRest(lines, out);
    // Half a data file would be a damaged rewrite: the INF file then stays as it was.
    if (lines.Failed()) out.Fail();
}

CInfRewriter::FileResult CInfRewriter::RewriteFile(const std::string& path)
{
    const std::string temporary = path + std::string(kTemporarySuffix);

    platform::File source;
    if (!source.OpenRead(path)) return FileResult::Failed;
    LineReader in(source);
    const Encoding encoding = DetectEncoding(in);
    // UTF-16 text would be damaged by a byte-wise rewrite: it stays as it is.
    if (encoding == Encoding::Utf16) return in.Failed() ? FileResult::Failed : FileResult::Skipped;

    platform::File target;
    if (!target.Create(temporary)) return FileResult::Failed;
    LineWriter out(target);

    // Every way out before the replacement leaves the INF file as it was, without the
    // temporary file beside it.
    const auto discard = [&](FileResult result) {
        source.Close();
        target.Close();
        return platform::DeleteFileA(temporary.c_str()) ? result : FileResult::Failed;
    };

    // The UTF-8 mark stays first; the first line is looked at without it.
    const auto startText = [&] {
        if (encoding == Encoding::Utf8) in.Skip(kUtf8Mark.size());
    };
    startText();
    if (encoding == Encoding::Utf8) out.Write(kUtf8Mark);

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
    if (in.Failed()) return discard(FileResult::Failed);
    if (signature.Found() && versionTag.Found()) return discard(FileResult::Skipped);

    out.Write(kSignature);
    out.Write(kVersionTag);
    out.WriteLineEnd();
    // A first line from another version's rewrite gives way to this version's signature line.
    const bool keepFirstLine = !signature.Found();
    if (firstLineTooLong) {
        if (!in.Rewind()) return discard(FileResult::Failed);
        in.Peek(kUtf8Mark.size());
        startText();
        in.ReadLine([&](std::string_view piece) {
            if (keepFirstLine) out.Write(piece);
        });
    } else if (keepFirstLine) {
        out.Write(firstLine);
    }
    if (keepFirstLine) out.WriteLineEnd();

    if (CopyUntilMarker(in, out, kMfgSection)) AppendDataFile(kMfgDataFile, out);
    CopyUntilModeReplaced(in, out);
    if (CopyUntilMarker(in, out, kClearSwitchesSection)) AppendDataFile(kCrsDataFile, out);
    if (CopyUntilMarker(in, out, kStringsSection)) AppendDataFile(kStringsDataFile, out);
    CopyRest(in, out);

    // A read that failed part-way would make the rewrite a truncated copy.
    if (in.Failed() || !out.Finish()) return discard(FileResult::Failed);
    const bool sourceClosed = source.Close();
    if (!target.Close() || !sourceClosed) return discard(FileResult::Failed);

    switch (platform::PutInPlace(temporary, path)) {
    case platform::PutInPlaceResult::Done:
        return FileResult::Rewritten;
    case platform::PutInPlaceResult::NothingChanged:
        platform::DeleteFileA(temporary.c_str());
        return FileResult::Failed;
    case platform::PutInPlaceResult::FileRemoved:         // the complete rewrite stays under the temporary name
    case platform::PutInPlaceResult::OriginalStillThere:  // nothing is lost, but the job did not end cleanly
        break;
    }
    return FileResult::Failed;
}
