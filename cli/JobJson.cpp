#include "cli/JobJson.h"

#include "cli/ConsoleText.h"
#include "rewriter/TextEncoding.h"

#include <cstdio>

namespace {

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
    case FailedEntry::InfFile:
    case FailedEntry::None:
        break;
    }
    return "inf_file";
}

// "key":value pairs, comma-separated.
class JsonObject {
public:
    JsonObject& Raw(std::string_view key, const std::string& json)
    {
        m_text += (m_text.size() > 1 ? "," : "") + JsonString(key) + ":" + json;
        return *this;
    }
    JsonObject& String(std::string_view key, std::string_view text) { return Raw(key, JsonString(text)); }
    JsonObject& Number(std::string_view key, std::size_t value) { return Raw(key, std::to_string(value)); }
    JsonObject& Bool(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }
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

std::string FileJson(const FileReport& file, const PathDisplay& paths)
{
    JsonObject object;
    object.String("path", paths.Show(file.foundPath.empty() ? file.path : file.foundPath));
    object.String("fate", file.failedEntry == FailedEntry::Folder ? "folder_not_listed" : FateName(file.fate));
    if (file.fate == FileFate::Rewritten) {
        std::vector<std::string> received;
        std::vector<std::string> absent;
        for (std::size_t i = 0; i < kStageCount; ++i) {
            if (Received(file, i)) received.push_back(StageLabel(i));
            if (file.stagesDone[i] && file.dataFileAbsent[i]) absent.push_back(StageLabel(i));
        }
        object.Raw("received", StringArray(received));
        object.Raw("absent", StringArray(absent));
        if (file.nameKept) object.Bool("name_kept", true);
    }
    if (file.temporaryNameTaken) object.Bool("temporary_name_taken", true);
    return object.Close();
}

std::string FailureJson(const FileReport& failure, const PathDisplay& paths)
{
    JsonObject object;
    object.String("entry", EntryName(failure.failedEntry));
    const std::string shown = paths.Show(failure.foundPath.empty() ? failure.path : failure.foundPath);
    switch (failure.failedEntry) {
    case FailedEntry::TemporaryFile:
    case FailedEntry::DataFile:
        object.String("path", failure.failedPath).String("file", shown);
        break;
    default:
        object.String("path", shown);
        break;
    }
    return object.String("reason", failure.reason).Close();
}

}  // namespace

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

std::string JobJson(const JobReport& report, const std::string& folder, const PathDisplay& paths, bool dryRun)
{
    const JobCounts counts = CountsOf(report);
    JsonObject object;
    object.String("folder", folder).String("result", ResultName(report.result)).Bool("dry_run", dryRun);
    object.Number("inf_files", report.infFound)
        .Number("rewritten", counts.rewritten)
        .Number("already_rewritten", counts.alreadyRewritten)
        .Number("left_as_they_were", counts.leftAsItWas)
        .Number("failed", counts.failed)
        .Number("not_reached", counts.notReached);
    JsonObject received;
    for (std::size_t i = 0; i < kStageCount; ++i) received.Number(StageLabel(i), counts.received[i]);
    object.Raw("received", received.Close()).Raw("absent_data_files", StringArray(report.absentDataFiles));

    std::string files = "[";
    for (const FileReport& file : report.files) files += (files.size() > 1 ? "," : "") + FileJson(file, paths);
    for (const std::string& path : report.notReached) {
        files += (files.size() > 1 ? "," : "") +
                 JsonObject().String("path", paths.Show(path)).String("fate", "not_reached").Close();
    }
    object.Raw("files", files + "]");
    const FileReport* failure = FailureOf(report);
    object.Raw("failure", failure ? FailureJson(*failure, paths) : "null");
    return object.Close();
}

std::string NotAFolderJson(const std::string& argument, const std::string& reason)
{
    return JsonObject().String("folder", argument).String("result", "not_a_folder").String("reason", reason).Close();
}
