// One rewrite job: a folder, the INF files found below it, and the program folder from which
// the data files are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class LineWriter;

class CInfRewriter {
public:
    explicit CInfRewriter(const std::string& folder);
    virtual ~CInfRewriter();
    CInfRewriter(const CInfRewriter&) = delete;
    CInfRewriter& operator=(const CInfRewriter&) = delete;

    // Lists the INF files of the folder tree; true when at least one was found.
    bool CollectInfFiles();
    // Lists the INF files of one folder and, depth-first, of the folders below it.
    void ScanFolder(const std::string& folder);
    // Rewrites every listed file in list order; false at the first file that could not be
    // rewritten, which then stays as it was, as do all after it.
    bool RewriteAll();
    // Writes every line of the data file `name` in the program folder to out.
    void AppendDataFile(std::string_view name, LineWriter& out);

    const std::string& Folder() const { return m_folder; }
    const std::vector<std::string>& InfFiles() const { return m_infFiles; }
    const std::string& ProgramDir() const { return m_programDir; }

private:
    enum class FileResult { Rewritten, Skipped, Failed };
    FileResult RewriteFile(const std::string& path);

    std::string m_folder;
    std::vector<std::string> m_infFiles;
    std::string m_programDir;
};

// The copy of path with every single-byte letter A to Z lowered; both bytes of a double-byte
// character of the ANSI code page stay as they are.
std::string ToLowerCopy(const std::string& path);

// The drive and folder of a program's full file name, up to and including its last separator.
std::string ProgramFolderOf(const std::string& moduleFileName);
