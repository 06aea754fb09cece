#include "shell/JobSettings.h"

#include "platform/platform.h"
#include "toolkit/ModulePath.h"

#include <windows.h>

JobOptions JobOptionsFromFile(const std::string& iniPath)
{
    JobOptions options;
    // Any number but 0 turns it on, as profile switches are read.
    options.models = ::GetPrivateProfileIntA("Options", "Models", 0, iniPath.c_str()) != 0;
    return options;
}

JobOptions JobOptionsFromSettings()
{
    // The same program file the job takes its data files' folder from.
    char name[platform::kMaxPath] = {};
    platform::GetModuleFileNameA(nullptr, name, platform::kMaxPath);
    return JobOptionsFromFile(IniFilePathOf(name));
}
