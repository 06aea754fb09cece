#include "rewriter/job/InfFileRewrite.h"

#include "rewriter/text/LineWriter.h"
#include "rewriter/tables/RewriteConstants.h"
#include "rewriter/text/StreamSearch.h"

#include <memory>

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

}  // namespace

FileFate InfFileRewrite::Cannot(CannotReason reason)
{
    m_reason = reason;
    if (reason == CannotReason::SystemError) {
        // A read that failed on text that is none is told as such; the system's error otherwise.
        if (m_text && m_text->NotText()) {
            m_reason = CannotReason::NotUtf16;
        } else {
            m_error = m_in && m_in->Failed() ? m_in->Error() : platform::GetLastError();
        }
    }
    return FileFate::Failed;
}

std::string InfFileRewrite::ReasonText() const
{
    switch (m_reason) {
    case CannotReason::NotUtf16:
        return std::string(kNotUtf16Text);
    case CannotReason::TooManyModelsSections:
        return std::string(kTooManyModelsSections);
    case CannotReason::SystemError:
    case CannotReason::None:
        break;
    }
    return platform::ErrorText(m_error);
}

FileFate InfFileRewrite::Decide(const JobOptions& options, const DataFileEntries& entries, InfFacts* known)
{
    const bool opened = m_folder ? m_source.OpenRead(*m_folder, m_found, m_throughLink) : m_source.OpenRead(m_found);
    if (!opened) return Cannot(CannotReason::SystemError);
    std::string start;
    if (!ReadStart(m_source, &start, &m_encoding)) return Cannot(CannotReason::SystemError);
    // UTF-32 is no text an INF reader takes: it stays as it is.
    if (m_encoding == TextEncoding::Utf32LE) {
        m_left = LeftReason::NotText;
        return FileFate::LeftAsItWas;
    }
    if (IsUtf16(m_encoding)) {
        // An odd number of bytes after the mark is no UTF-16 text: left alone, and reported.
        const long long size = m_source.Size();
        if (size < 0) return Cannot(CannotReason::SystemError);
        if ((size - 2) % 2 != 0) return Cannot(CannotReason::NotUtf16);
    }
    m_text.emplace(m_source, m_encoding, std::move(start));
    m_in.emplace(*m_text);

    // The devices go into a file already rewritten too (it does not offer them yet).
    const FileFate firstLine = ReadFirstLine(options.rule == RuleOption::Device);
    if (firstLine != FileFate::Rewritten) return firstLine;

    if (known) {
        m_facts = std::move(*known);
    } else if (ChoiceReadsFile(options)) {
        m_readToEnd = true;
        switch (ReadInfFacts(*m_in, m_first.keep, &entries, m_facts)) {
        case FactsRead::Done:
            break;
        case FactsRead::ReadFailed:
            return Cannot(CannotReason::SystemError);
        case FactsRead::TooManyModelsSections:
            // The models rule cannot go by names that are not all held. Where each file's rule
            // is chosen from its text, the choice tells (a file of the classic rule's section
            // takes it; any other is left as it was).
            if (!ChoosesPerFile(options.rule)) return Cannot(CannotReason::TooManyModelsSections);
            break;
        }
    }
    RuleChoice choice = ChooseRule(options, m_facts, entries);
    if (!choice.rule && m_signed) return FileFate::AlreadyRewritten;
    if (!choice.rule) {
        m_left = choice.left;
        m_missing = std::move(choice.missingSections);
        return FileFate::LeftAsItWas;
    }
    m_rule = std::move(choice.rule);
    return FileFate::Rewritten;
}

FileFate InfFileRewrite::ReadFirstLine(bool signedGoesOn)
{
    // The first line decides, before anything is created: a file already rewritten is only
    // read, so a second run needs no right to write in its folder. The first line is looked at
    // without the byte-order mark.
    StreamSearch signature(kSignature);
    StreamSearch versionTag(kVersionTag);
    bool tooLong = false;
    m_in->ReadLine([&](std::string_view piece) {
        signature.Feed(piece);
        versionTag.Feed(piece);
        if (tooLong || m_firstLine.size() + piece.size() > kFirstLineLimit) {
            tooLong = true;
        } else {
            m_firstLine.append(piece);
        }
    });
    if (m_in->Failed()) return Cannot(CannotReason::SystemError);
    m_signed = signature.Found() && versionTag.Found();
    if (m_signed && !signedGoesOn) return FileFate::AlreadyRewritten;
    // A first line from another version's rewrite gives way to this version's signature line;
    // this version's stays where it is.
    m_first.keep = m_signed || !signature.Found();
    m_first.held = !tooLong;
    m_first.text = m_firstLine;
    return FileFate::Rewritten;
}

bool InfFileRewrite::ReadDevices(const std::vector<NamedDevice>& devices, DeviceFacts& facts)
{
    m_readToEnd = true;
    if (!ReadDeviceFacts(*m_in, m_first.keep, m_facts.manufacturer, devices, facts)) {
        Cannot(CannotReason::SystemError);
        return false;
    }
    return true;
}

bool InfFileRewrite::LookUpEveryKey(const DataFileEntries& entries)
{
    InfFacts again;
    // Too many models sections stop no reading: the keys are all looked up then too.
    if (ReadInfFacts(*m_in, m_first.keep, &entries, again, KeyLookup::All) == FactsRead::ReadFailed) {
        Cannot(CannotReason::SystemError);
        return false;
    }
    m_facts.keyDefined = std::move(again.keyDefined);
    m_facts.keysOfStringsDatLookedUp = true;
    return true;
}

bool InfFileRewrite::Write(LineWriter& out, DataFiles& data, FileReport& report)
{
    // The byte-order mark stays first (written as U+FEFF in the file's own encoding).
    if (IsUnicode(m_encoding)) out.Write(kUtf8Mark);
    if (!m_signed) {
        out.Write(kSignature);
        out.Write(kVersionTag);
        out.WriteLineEnd();
    }
    report.rule = m_rule->Kind();
    // The rule goes on after the first line.
    if (m_readToEnd) {
        if (!m_in->Rewind()) {
            Cannot(CannotReason::SystemError);
            return false;
        }
        m_in->ReadLine([](std::string_view) {});
        m_readToEnd = false;
    }
    // A read that failed part-way would make the rewrite a truncated copy.
    if (!m_rule->Write(*m_in, m_first, out, data, report) || m_in->Failed()) {
        Cannot(CannotReason::SystemError);
        return false;
    }
    return true;
}
