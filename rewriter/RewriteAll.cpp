// The rewrite of the listed INF files: each one is streamed into its temporary file, which
// then takes its place.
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

CInfRewriter::FileResult CInfRewriter::RewriteFile(const std::string& path)
{
    const std::string temporary = path + std::string(kTemporarySuffix);

    platform::File source;
    if (!source.OpenRead(path)) return FileResult::Failed;
    TextEncoding encoding = TextEncoding::Ansi;
    if (!ReadEncoding(source, &encoding)) return FileResult::Failed;
    // UTF-32 is no text an INF reader takes: it stays as it is.
    if (encoding == TextEncoding::Utf32LE) return FileResult::Skipped;
    if (IsUtf16(encoding)) {
        // An odd number of bytes after the mark is no UTF-16 text: left alone, and reported.
        const long long size = source.Size();
        if (size < 0 || (size - 2) % 2 != 0) return FileResult::Failed;
    }
    TextSource text(source, encoding);
    LineReader in(text);

    platform::File target;
    if (!target.Create(temporary)) return FileResult::Failed;
    LineWriter out(target, encoding);

    // Every way out before the replacement leaves the INF file as it was, without the
    // temporary file beside it.
    const auto discard = [&](FileResult result) {
        source.Close();
        target.Close();
        return platform::DeleteFileA(temporary.c_str()) ? result : FileResult::Failed;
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
    if (in.Failed()) return discard(FileResult::Failed);
    if (signature.Found() && versionTag.Found()) return discard(FileResult::Skipped);

    out.Write(kSignature);
    out.Write(kVersionTag);
    out.WriteLineEnd();
    // A first line from another version's rewrite gives way to this version's signature line.
    const bool keepFirstLine = !signature.Found();
    if (firstLineTooLong) {
        if (!in.Rewind()) return discard(FileResult::Failed);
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
    case platform::PutInPlaceResult::FileRemoved:  // the complete rewrite stays under the temporary name
    case platform::PutInPlaceResult::NameKept:     // rewritten, but its name was not lowered
        break;
    }
    return FileResult::Failed;
}
