#include "shell/JobSettings.h"

#include "platform/platform.h"
#include "toolkit/ModulePath.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The entries of [Devices], one a line (ID, ID=LIKE or this), as the profile functions read
// them; a line that begins with ";" is a comment.
std::vector<std::string> DeviceEntries(const std::string& iniPath)
{
    std::vector<char> buffer(32 * 1024, '\0');
    const DWORD got = ::GetPrivateProfileSectionA("Devices", buffer.data(), static_cast<DWORD>(buffer.size()), iniPath.c_str());
    std::vector<std::string> entries;
    for (const char* p = buffer.data(); p < buffer.data() + got && *p; p += std::strlen(p) + 1) {
        std::string entry(p);
        const std::size_t first = entry.find_first_not_of(" \t");
        if (first == std::string::npos || entry[first] == ';') continue;
        const std::size_t last = entry.find_last_not_of(" \t");
        entry = entry.substr(first, last + 1 - first);
        // "ID = LIKE" is the same entry as "ID=LIKE".
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            const std::size_t idEnd = entry.find_last_not_of(" \t", equals == 0 ? 0 : equals - 1);
            const std::size_t likeBegin = entry.find_first_not_of(" \t", equals + 1);
            entry = entry.substr(0, idEnd == std::string::npos ? 0 : idEnd + 1) + "=" +
                    (likeBegin == std::string::npos ? std::string() : entry.substr(likeBegin));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

JobOptions JobOptionsFromFile(const std::string& iniPath)
{
    JobOptions options;
    // Devices named: they are the whole instruction, whatever Rule= says.
    options.devices = DeviceEntries(iniPath);
    if (!options.devices.empty()) {
        options.rule = RuleOption::Device;
        return options;
    }
    char value[32] = {};
    ::GetPrivateProfileStringA("Options", "Rule", "", value, sizeof value, iniPath.c_str());
    for (const RuleRow& row : kRules) {
        if (row.settingsWord.empty() || ::lstrcmpiA(value, std::string(row.settingsWord).c_str()) != 0) continue;
        options.rule = row.option;
        return options;
    }
    // No known rule named: the older switch still turns the models rule on (any number but 0,
    // as profile switches are read).
    if (::GetPrivateProfileIntA("Options", "Models", 0, iniPath.c_str()) != 0) options.rule = RuleOption::Models;
    return options;
}

JobOptions JobOptionsFromSettings()
{
    // The same program file the job takes its data files' folder from. When the system gives
    // its name cut or not at all, the job fails before it reads any option.
    const platform::ProgramFile program = platform::RunningProgramFile();
    if (program.state != platform::ProgramFile::State::Whole) return JobOptions();
    return JobOptionsFromFile(IniFilePathOf(program.name));
}
