#pragma once

// Reads a save folder for the shipper: the batch files in write order (never a temporary or
// any other file), each from where its shipping stands, whole lines only. A complete batch is
// finished: once read to its end it is not read or looked at again. The folder is listed again
// when the lines of the last listing are read, or after a second.

#include "ack_window.h"
#include "ship_state.h"

#include "vektools/batch_files.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vekship {

// A batch file as the reader last saw it.
struct FileProgress {
    std::string name;
    std::filesystem::path path;
    // Whether the file is a complete batch whose every line has been read.
    bool allRead = false;
    // The lines read so far: all of them when allRead.
    std::uint64_t lines = 0;
    std::filesystem::file_time_type modified;
};

class FolderReader {
public:
    FolderReader(std::filesystem::path folder, std::string machine);

    // Reading of file resumes after its first `from.lines` lines.
    void ResumeAt(const std::string& file, FilePosition from);

    // Up to limit new whole lines, in write order, each with its message id "<id base>:<line>";
    // problem receives what could not be read.
    std::vector<Slot> ReadNew(std::size_t limit, std::string& problem);

    // The batch files of the last ReadNew, in write order.
    const std::vector<FileProgress>& Files() const { return files_; }

    // Whether the last ReadNew listed the folder.
    bool Listed() const { return listed_; }

    // Forgets a file that is gone.
    void Forget(const std::string& file);

private:
    struct Cursor {
        FilePosition at;
        std::string idBase;
        std::uintmax_t sizeSeen = 0;
        bool complete = false;
        std::filesystem::file_time_type modified;
        // The file's bytes when the last read stopped short of its end.
        std::string content;
    };

    // How long a listing serves while lines listed in it are still unread.
    static constexpr std::chrono::milliseconds kListAgainAfter{1000};

    std::filesystem::path folder_;
    std::string machine_;
    std::vector<vektools::BatchFile> listing_;
    std::chrono::steady_clock::time_point listedAt_;
    bool unreadListed_ = false;
    std::map<std::string, Cursor> cursors_;
    std::vector<FileProgress> files_;
    bool listed_ = false;
};

} // namespace vekship
