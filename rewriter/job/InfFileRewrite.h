// The rewrite of one INF file, in two steps: Decide reads the file (its encoding, its first
// line and, where the choice of rule needs it, its [Manufacturer]) and tells what is to become
// of it, before anything is written; Write then streams the rewrite into a writer through the
// rule chosen.
#pragma once

#include "platform/platform.h"
#include "rewriter/report/JobReport.h"
#include "rewriter/text/LineReader.h"
#include "rewriter/rules/DeviceFacts.h"
#include "rewriter/rules/NamedDevice.h"
#include "rewriter/rules/RewriteRule.h"
#include "rewriter/text/TextEncoding.h"
#include "rewriter/text/TextSource.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class DataFiles;
struct DataFileEntries;
class LineWriter;

enum class CannotReason {
    None,
    SystemError,            // opening or reading failed: the system's error tells why
    NotUtf16,               // a UTF-16 mark, and an odd number of bytes after it
    TooManyModelsSections,  // [Manufacturer] names more models sections than a package has
};

class InfFileRewrite {
public:
    // found: the file's path as the scan found it; folder: its folder held open, in which it is
    // opened (by path when none); throughLink: the scan found a link there, read through.
    explicit InfFileRewrite(std::string found, const platform::FolderHandle* folder = nullptr, bool throughLink = false)
        : m_found(std::move(found)), m_folder(folder), m_throughLink(throughLink)
    {
    }
    InfFileRewrite(const InfFileRewrite&) = delete;
    InfFileRewrite& operator=(const InfFileRewrite&) = delete;

    // Opens and reads the file as far as the decision needs, and tells what is to become of
    // it: Rewritten through the rule chosen; AlreadyRewritten (its first line carries this
    // version's signature line); LeftAsItWas (no rule fits it, or it is no text an INF reader
    // takes: Left() tells why); Failed (ReasonText() tells why; the file stays as it was and
    // the job stops). With known, what an earlier reading of the file found (it is then not
    // read again; the facts are taken from known).
    FileFate Decide(const JobOptions& options, const DataFileEntries& entries, InfFacts* known = nullptr);
    // With Failed: why, as the report tells it.
    std::string ReasonText() const;
    // With LeftAsItWas: why, and the install sections the file lacks.
    LeftReason Left() const { return m_left; }
    const std::vector<std::string>& MissingSections() const { return m_missing; }
    // What the file's reading found (nothing when the choice did not read the file).
    const InfFacts& Facts() const { return m_facts; }
    // The same, taken out (Facts() then tells nothing).
    InfFacts TakeFacts() { return std::move(m_facts); }
    // Reads the file again for every string key of the models lines, Strings.dat's too, into
    // Facts(). False when it could not be read (ReasonText() tells why).
    bool LookUpEveryKey(const DataFileEntries& entries);
    // After a Decide that read the file: the lines of its models sections that concern the
    // devices, and its [Strings]. False when it could not be read (ReasonText() tells why).
    bool ReadDevices(const std::vector<NamedDevice>& devices, DeviceFacts& facts);

    // Writes the rewrite to out (created in the file's encoding, see Encoding()). False when
    // reading the file failed or not all of it could be read; ReasonText() tells why. A write
    // that failed, or a data file that could not be read, leaves out failed.
    bool Write(LineWriter& out, DataFiles& data, FileReport& report);

    TextEncoding Encoding() const { return m_encoding; }
    platform::File& Source() { return m_source; }

private:
    FileFate Cannot(CannotReason reason);
    // Whether the first line carries a signature line: this version's, or another's.
    // signedGoesOn: a file that carries this version's signature line is rewritten all the same
    // (the line is kept as its first, and no other written).
    FileFate ReadFirstLine(bool signedGoesOn);

    std::string m_found;
    const platform::FolderHandle* m_folder;
    bool m_throughLink;
    platform::File m_source;
    TextEncoding m_encoding = TextEncoding::Ansi;
    std::optional<TextSource> m_text;
    std::optional<LineReader> m_in;
    // The decision read the text to its end: the write reads it again from the start. A file
    // only decided on is read no further.
    bool m_readToEnd = false;
    std::string m_firstLine;
    bool m_signed = false;  // the first line is this version's signature line
    FirstLine m_first;
    std::unique_ptr<RewriteRule> m_rule;
    InfFacts m_facts;
    LeftReason m_left = LeftReason::None;
    std::vector<std::string> m_missing;
    CannotReason m_reason = CannotReason::None;
    platform::DWORD m_error = 0;
};
