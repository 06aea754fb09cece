// One rewrite job: a folder, the INF files found below it, and the program folder from which
// the data files are read.
#pragma once

#include "rewriter/JobReport.h"

#include <string>
#include <string_view>
#include <vector>

class LineReader;
class LineWriter;

class CInfRewriter {
public:
    explicit CInfRewriter(const std::string& folder, const JobOptions& options = JobOptions());
    ~CInfRewriter();
    CInfRewriter(const CInfRewriter&) = delete;
    CInfRewriter& operator=(const CInfRewriter&) = delete;

    // Lists the INF files of the folder tree; true when at least one was found.
    bool CollectInfFiles();
    // Rewrites every listed file in list order; false at the first file that could not be
    // rewritten, which then stays as it was, as do all after it.
    bool RewriteAll();
    // The same, telling what became of each file handled.
    bool RewriteAll(std::vector<FileReport>& reports);

    const std::string& Folder() const { return m_folder; }
    const std::vector<std::string>& InfFiles() const { return m_infFiles; }
    const std::vector<std::string>& FoundPaths() const { return m_foundPaths; }
    const std::string& ProgramDir() const { return m_programDir; }

private:
    // Lists the INF files of one folder and, depth-first, of the folders below it.
    void ScanFolder(const std::string& folder);
    // The rewrite of one listed file, through the stages of kStages: read and replaced under
    // found, the path as the scan found it, then renamed to listed's file name.
    FileReport RewriteFile(const std::string& listed, const std::string& found);
    void RunStages(LineReader& in, LineWriter& out, FileReport& report);
    // Writes every line of the data file `name` in the program folder to out.
    void AppendDataFile(std::string_view name, LineWriter& out);

    std::string m_folder;
    std::vector<std::string> m_infFiles;
    std::string m_programDir;
    // Each file of m_infFiles, in the same order, spelled as the scan found it: in a folder that
    // tells case apart, the lower-cased path may name no file, or another one.
    std::vector<std::string> m_foundPaths;
    JobOptions m_options;
};
