#include "rewriter/job/ProgramFolder.h"

#include "platform/platform.h"
#include "rewriter/text/PathText.h"

namespace {

FileReport ProgramFileFailure(const std::string& name, std::string reason)
{
    FileReport failure;
    failure.path = failure.foundPath = name.empty() ? "the program file" : name;
    failure.fate = FileFate::Failed;
    NoteFailure(failure, FailedEntry::ProgramFile, name, std::move(reason));
    return failure;
}

}  // namespace

ProgramFolderLookup LookUpProgramFolder()
{
    const platform::ProgramFile file = platform::RunningProgramFile();
    ProgramFolderLookup folder;
    switch (file.state) {
    case platform::ProgramFile::State::Whole:
        folder.path = ProgramFolderOf(file.name);
        break;
    case platform::ProgramFile::State::Cut:
        folder.failure = ProgramFileFailure(
            file.name, "the program's own path is longer than " + std::to_string(platform::kMaxPath - 1) +
                           " bytes, so the system gives it cut: the program folder, which holds the data "
                           "files, is not known. Move the program to a shorter path");
        break;
    case platform::ProgramFile::State::Failed:
        folder.failure = ProgramFileFailure(
            file.name, "the system gives no path for the program (" +
                           (file.error != 0 ? platform::ErrorText(file.error) : std::string("no reason given")) +
                           "): the program folder, which holds the data files, is not known");
        break;
    }
    return folder;
}
