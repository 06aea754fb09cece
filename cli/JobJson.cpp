/*
 * Turns a job's report into one JSON object, returned as a string; nothing is printed here and no
 * state is kept between calls. JobJson walks the report from the top and hands each part to a
 * helper that returns finished JSON, which JsonObject then joins in as it stands. Keys and text
 * pass through JsonString, where the ANSI code page becomes UTF-8 and is escaped, so callers give
 * raw text and must not escape it first. NotAFolderJson makes the short answer for an argument
 * that yields no report.
 */
#include "cli/JobJson.h"

#include "cli/ConsoleText.h"
#include "rewriter/text/TextEncoding.h"

#include <cstdio>

namespace {

// The switches over enumerators in these word functions have no default, so a compiler that warns
// about unhandled enumerators can point at a new one. Until it gets a case, a new value comes out
// as the word after the switch.
const char* ResultName(JobResult result)
{
    switch (result) {
    case JobResult::Completed:
        return "completed";
    case JobResult::NoInfFound:
        return "no_inf_found";
    case JobResult::Failed:
        break;
    }
    return "failed";
}

// The fate as stored in the report. FileJson asks for it only after it has ruled out the failed
// entries that have a fate word of their own.
const char* FateName(FileFate fate)
{
    switch (fate) {
    case FileFate::Rewritten:
        return "rewritten";
    case FileFate::AlreadyRewritten:
        return "already_rewritten";
    case FileFate::LeftAsItWas:
        return "left_as_it_was";
    case FileFate::Failed:
        break;
    }
    return "failed";
}

const char* EntryName(FailedEntry entry)
{
    switch (entry) {
    case FailedEntry::TemporaryFile:
        return "temporary_file";
    case FailedEntry::DataFile:
        return "data_file";
    case FailedEntry::Folder:
        return "folder";
    case FailedEntry::FitsNoFile:
        return "data_file_fits_no_file";
    case FailedEntry::Device:
        return "device";
    case FailedEntry::DataFileRefused:
        return "data_file_refused";
    case FailedEntry::ProgramFile:
        return "program_file";
    case FailedEntry::Job:
        return "job";
    // An entry of None gives the same word as an INF file, so a failure with no special entry
    // recorded is told as one of the INF file itself.
    case FailedEntry::InfFile:
    case FailedEntry::None:
        break;
    }
    return "inf_file";
}

// FileJson leaves the key out when the reason is None, so "none" is only the fallback for a value
// without a case.
const char* LeftReasonName(LeftReason reason)
{
    switch (reason) {
    case LeftReason::NotText:
        return "not_text";
    case LeftReason::NoPlaceForTheLines:
        return "no_place_for_the_lines";
    case LeftReason::InstallSectionsMissing:
        return "install_sections_missing";
    case LeftReason::TooManyModelsSections:
        return "too_many_models_sections";
    case LeftReason::NotForTheDevices:
        return "not_for_the_devices";
    case LeftReason::DevicesOffered:
        return "devices_offered";
    case LeftReason::None:
        break;
    }
    return "none";
}

// "key":value pairs, comma-separated.
class JsonObject {
public:
    // json goes in unescaped, so it must already be a complete JSON value: a number, a literal, or
    // the result of JsonString, StringArray or Close. The text starts as "{", so a size above 1
    // means a pair is there already and a comma is due. Keys are not checked for duplicates;
    // callers must use each one once per object.
    JsonObject& Raw(std::string_view key, const std::string& json)
    {
        m_text += (m_text.size() > 1 ? "," : "") + JsonString(key) + ":" + json;
        return *this;
    }
    JsonObject& String(std::string_view key, std::string_view text) { return Raw(key, JsonString(text)); }
    // The parameter is unsigned: a negative count passed here would be converted and come out as a
    // huge number.
    JsonObject& Number(std::string_view key, std::size_t value) { return Raw(key, std::to_string(value)); }
    JsonObject& Bool(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }
    // Returns a copy with the brace added and leaves the object open, so a chain begun on a
    // temporary JsonObject() may end with it: the string outlives the temporary.
    std::string Close() const { return m_text + "}"; }

private:
    std::string m_text = "{";
};

std::string StringArray(const std::vector<std::string>& items)
{
    std::string json = "[";
    for (std::size_t i = 0; i < items.size(); ++i) json += (i > 0 ? "," : "") + JsonString(items[i]);
    return json + "]";
}

// The arrays built by hand here and below use the same test as JsonObject: the text is "[" until
// the first element is added, so size() > 1 tells when a comma is needed. An empty list gives
// "[]".
std::string ChecksJson(const std::vector<LineCheck>& checks)
{
    std::string json = "[";
    for (const LineCheck& check : checks) {
        JsonObject object;
        object.Number("line", check.line).String("key", check.key).String("section", check.section);
        object.Bool("section_present", check.sectionPresent).Bool("string_defined", check.stringDefined);
        object.Raw("malformed_ids", StringArray(check.malformedIds));
        std::string foreign = "[";
        for (const LineCheck::ForeignSection& section : check.foreignIn) {
            JsonObject entry;
            entry.String("models_section", section.modelsSection).Raw("its_install_sections", StringArray(section.itsSections));
            foreign += (foreign.size() > 1 ? "," : "") + entry.Close();
        }
        object.Raw("models_sections_using_others", foreign + "]");
        json += (json.size() > 1 ? "," : "") + object.Close();
    }
    return json + "]";
}

// One element of the "files" array. Keys that apply only to some files are left out rather than
// written empty or false, so a reader must take a missing "name_kept", "checks" or "catalogs" as
// nothing to tell.
std::string FileJson(const FileReport& file, const JobReport& report, const PathDisplay& paths)
{
    JsonObject object;
    object.String("path", paths.Show(file));
    // The failed entry is looked at before the fate, since some reports in the list stand for
    // something other than an INF file. A report with FailedEntry::Folder reads
    // "folder_not_listed" whatever its fate field holds; entries not named here, such as
    // TemporaryFile or Device, fall through to FateName.
    const char* fate = file.failedEntry == FailedEntry::Folder            ? "folder_not_listed"
                       : file.failedEntry == FailedEntry::FitsNoFile      ? "fits_no_file"
                       : file.failedEntry == FailedEntry::DataFileRefused ? "data_file_refused"
                       : file.failedEntry == FailedEntry::ProgramFile     ? "program_folder_not_known"
                       : file.failedEntry == FailedEntry::Job             ? "job_failed"
                                                                          : FateName(file.fate);
    object.String("fate", fate);
    if (file.fate == FileFate::Rewritten) {
        std::vector<std::string> received;
        std::vector<std::string> absent;
        // The index i means the same stage in stageLabels, stagesDone and dataFileAbsent, so the
        // three must keep one order.
        for (std::size_t i = 0; i < kStageCount; ++i) {
            if (Received(file, i)) received.push_back(report.stageLabels[i]);
            // An absent data file is listed only where the stage was done: with dataFileAbsent[i]
            // true but stagesDone[i] false, the label stays out of "absent".
            if (file.stagesDone[i] && file.dataFileAbsent[i]) absent.push_back(report.stageLabels[i]);
        }
        object.String("rule", ReportWordOf(file.rule));
        // The device rule gives a count of inserted lines in place of the two stage lists, so
        // "received" and "absent" are missing for such a file, not empty.
        if (file.rule == RuleKind::Device) {
            object.Number("lines_inserted", file.linesInserted);
        } else {
            object.Raw("received", StringArray(received));
            object.Raw("absent", StringArray(absent));
        }
        if (file.nameKept) object.Bool("name_kept", true);
        if (!file.lineChecks.empty()) object.Raw("checks", ChecksJson(file.lineChecks));
        if (!file.catalogs.empty()) object.Raw("catalogs", StringArray(file.catalogs));
    }
    if (file.fate == FileFate::LeftAsItWas && file.leftReason != LeftReason::None) {
        object.String("left_reason", LeftReasonName(file.leftReason));
        if (!file.missingSections.empty()) object.Raw("missing_sections", StringArray(file.missingSections));
    }
    if (file.temporaryNameTaken) object.Bool("temporary_name_taken", true);
    if (file.nameNotInCodePage) object.Bool("name_not_in_code_page", true);
    return object.Close();
}

std::string EntryJson(const ModelsEntry& entry)
{
    return JsonObject()
        .Number("line", entry.line)
        .String("key", entry.key)
        .String("section", entry.section)
        .Raw("ids", StringArray(entry.ids))
        .Close();
}

std::string_view StringSourceWord(StringSource source)
{
    switch (source) {
    case StringSource::Chip:
        return "chip";
    case StringSource::Template:
        return "template";
    case StringSource::None:
        break;
    }
    return "none";
}

// One file's decision for one device, section by section. "adds" is always written; "key" and
// "string" follow only when the file adds something.
std::string DeviceFileJson(const FileDecision& file, const PathDisplay& paths)
{
    std::string sections = "[";
    for (const SectionDecision& section : file.sections) {
        JsonObject object;
        object.String("section", section.section).String("outcome", OutcomeWord(section.outcome));
        if (section.Adds()) object.String("install_section", section.installSection);
        if (section.outcome == SectionOutcome::SiblingsAgree) object.Number("agreeing", section.agreeing);
        // The entry the decision rests on is written for a section that already offers the device
        // and for one that adds it; for other outcomes there is no "basis" key.
        if (section.outcome == SectionOutcome::AlreadyOffered || section.Adds()) object.Raw("basis", EntryJson(section.basis));
        if (!section.candidates.empty()) {
            std::string candidates = "[";
            for (const ModelsEntry& entry : section.candidates) candidates += (candidates.size() > 1 ? "," : "") + EntryJson(entry);
            object.Raw("candidates", candidates + "]");
        }
        sections += (sections.size() > 1 ? "," : "") + object.Close();
    }
    JsonObject object;
    object.String("path", paths.Show(file.path)).Bool("adds", file.Adds()).Raw("sections", sections + "]");
    if (file.Adds()) {
        object.String("key", file.key);
        // An empty stringKey means no string belongs to the entry, and the "string" object is left
        // out. "added" tells a new string from one that is not new.
        if (!file.stringKey.empty()) {
            object.Raw("string", JsonObject()
                                     .String("key", file.stringKey)
                                     .String("text", file.text)
                                     .String("from", StringSourceWord(file.textFrom))
                                     .Bool("added", file.newString)
                                     .Close());
        }
    }
    return object.Close();
}

std::string DevicesJson(const JobReport& report, const PathDisplay& paths)
{
    std::string devices = "[";
    for (const DeviceReport& device : report.devices) {
        std::string files = "[";
        for (const FileDecision& file : device.files) files += (files.size() > 1 ? "," : "") + DeviceFileJson(file, paths);
        JsonObject object;
        object.String("named", device.named).String("name", device.name).String("id", device.id);
        // null, not an empty string, when no "like" was given, so a reader can test for it
        // directly.
        object.Raw("like", device.like.empty() ? "null" : JsonString(device.like));
        object.String("verdict", VerdictWord(device.verdict)).Number("files_added", device.FilesAdded());
        devices += (devices.size() > 1 ? "," : "") + object.Raw("files", files + "]").Close();
    }
    return devices + "]";
}

// Describes the one failure that FailureOf picks from the report. It repeats what the file's own
// element in "files" does not carry: the path at fault, the line and the reason.
std::string FailureJson(const FileReport& failure, const PathDisplay& paths)
{
    JsonObject object;
    object.String("entry", EntryName(failure.failedEntry));
    const std::string shown = paths.Show(failure);
    // "path" names what failed. For a temporary or data file that is failedPath, with the INF file
    // being worked on under "file"; for a data file that was refused or fits no file there is no
    // such INF file to name, and for the rest the shown path is itself what failed.
    switch (failure.failedEntry) {
    case FailedEntry::TemporaryFile:
    case FailedEntry::DataFile:
        object.String("path", failure.failedPath).String("file", shown);
        break;
    case FailedEntry::FitsNoFile:
    case FailedEntry::DataFileRefused:
        object.String("path", failure.failedPath);
        break;
    default:
        object.String("path", shown);
        break;
    }
    if (failure.dataFileLine != 0) object.Number("line", failure.dataFileLine);
    object.String("reason", failure.reason);
    if (!failure.details.empty()) object.Raw("details", StringArray(failure.details));
    return object.Close();
}

}  // namespace

// Returns the text with its quotes. It goes character by character through the code page, not byte
// by byte, because a trail byte of a double-byte character can have the value of a backslash or
// another ASCII character and must not be escaped on its own.
std::string JsonString(std::string_view text)
{
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const AnsiCharacter c = AnsiCharacterAt(text, i);
        i += c.size;
        char escaped[8];
        if (!c.decoded) {
            // No character: the byte as the lone surrogate U+DC00 + byte, which no text has, so
            // the name's bytes can be had back (Python: os.fsencode, or errors="surrogateescape").
            std::snprintf(escaped, sizeof escaped, "\\u%04x", 0xDC00u + static_cast<unsigned char>(text[i - 1]));
            json += escaped;
            continue;
        }
        switch (c.codePoint) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            if (IsControl(c.codePoint)) {
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c.codePoint));
                json += escaped;
            } else {
                AppendUtf8(c.codePoint, json);
            }
        }
    }
    return json + "\"";
}

// The key set depends on the job. With devices named, "devices" and "passed_over_adapters" are
// added, while "received", "absent_data_files" and "line_warnings" are left out.
std::string JobJson(const JobReport& report, const PathDisplay& paths, const JobOptions& options)
{
    const JobCounts counts = CountsOf(report);
    JsonObject object;
    object.String("folder", report.folder).String("result", ResultName(report.result)).Bool("dry_run", options.dryRun);
    object.String("rule", RowOf(options.rule).reportWord);
    object.Number("inf_files", report.infFound)
        .Number("rewritten", counts.rewritten)
        .Number("already_rewritten", counts.alreadyRewritten)
        .Number("left_as_they_were", counts.leftAsItWas)
        .Number("failed", counts.failed)
        .Number("not_reached", counts.notReached);
    // With devices named the data files are not read: nothing of theirs is shown.
    if (!report.devicesNamed) {
        JsonObject received;
        // Stage labels serve as keys here, so they must differ from one another.
        for (std::size_t i = 0; i < kStageCount; ++i) received.Number(report.stageLabels[i], counts.received[i]);
        object.Raw("received", received.Close()).Raw("absent_data_files", StringArray(report.absentDataFiles));
    }
    if (!report.dataFileWarnings.empty()) {
        std::string warnings = "[";
        for (const DataFileNote& note : report.dataFileWarnings)
            warnings += (warnings.size() > 1 ? "," : "") +
                        JsonObject().String("path", note.path).String("warning", "reads_as_utf8").Number("line", note.line).Close();
        object.Raw("data_file_warnings", warnings + "]");
    }

    std::string files = "[";
    for (const FileReport& file : report.files) files += (files.size() > 1 ? "," : "") + FileJson(file, report, paths);
    // Files the job did not get to follow in the same array, with a path and a fate only. The
    // comma test looks at the whole array so far, so it holds whether or not reports came before
    // them.
    for (const std::string& path : report.notReached) {
        files += (files.size() > 1 ? "," : "") +
                 JsonObject().String("path", paths.Show(path)).String("fate", "not_reached").Close();
    }
    object.Raw("files", files + "]");
    const FileReport* failure = FailureOf(report);
    // The key is present even when nothing failed, with null as its value, unlike "section_gaps"
    // and "data_file_warnings", which appear only when there is something in them.
    object.Raw("failure", failure ? FailureJson(*failure, paths) : "null");
    if (!report.sectionGaps.empty()) {
        std::string gaps = "[";
        for (const SectionGap& gap : report.sectionGaps) {
            gaps += (gaps.size() > 1 ? "," : "") +
                    JsonObject().String("path", paths.Show(gap.path)).Raw("missing", StringArray(gap.missing)).Close();
        }
        object.Raw("section_gaps", gaps + "]");
    }
    if (!report.devicesNamed) object.Number("line_warnings", counts.lineWarnings);
    object.Number("catalogs_broken", counts.catalogsBroken);
    object.Number("leftovers_removed", report.leftoversRemoved.size());
    if (report.devicesNamed) {
        object.Raw("devices", DevicesJson(report, paths));
        std::string adapters = "[";
        for (const PassedOverAdapter& adapter : report.passedOverAdapters) {
            adapters += (adapters.size() > 1 ? "," : "") +
                        JsonObject().String("name", adapter.name).String("why", adapter.why).Close();
        }
        object.Raw("passed_over_adapters", adapters + "]");
    }
    return object.Close();
}

// Shares the "folder" and "result" keys with JobJson, so a reader can look at "result" first and
// expect the counts and "files" only when it is not "not_a_folder".
std::string NotAFolderJson(const std::string& argument, const std::string& reason)
{
    return JsonObject().String("folder", argument).String("result", "not_a_folder").String("reason", reason).Close();
}
