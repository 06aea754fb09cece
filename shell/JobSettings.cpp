#include "shell/JobSettings.h"

#include "platform/platform.h"
#include "toolkit/ModulePath.h"

#include <windows.h>

JobOptions JobOptionsFromFile(const std::string& iniPath)
{
    JobOptions options;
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
    // The same program file the job takes its data files' folder from.
    char name[platform::kMaxPath] = {};
    platform::GetModuleFileNameA(nullptr, name, platform::kMaxPath);
    return JobOptionsFromFile(IniFilePathOf(name));
}
