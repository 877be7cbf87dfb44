#pragma once

// Reads a save folder for the shipper: the batch files in write order (never a temporary or
// any other file), each from where its shipping stands, whole lines only. A complete batch is
// finished: once read to its end it is not read or looked at again. The folder is listed again
// when the lines of the last listing are read, or after a second. A reader that locks what it
// reads holds each file's lock from its first line read until the file is forgotten, so that the
// engine's quota never removes (and counts as removed) a file whose lines are on their way.

#include "ack_window.h"
#include "file_lock.h"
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
    // With lockRead, lines are read only from files whose lock this reader holds.
    FolderReader(std::filesystem::path folder, std::string machine, bool lockRead = false);

    // Reading of file resumes after its first `from.lines` lines.
    void ResumeAt(const std::string& file, FilePosition from);

    // Up to limit new whole lines, in write order, each with its message id "<id base>:<line>";
    // problem receives what could not be read.
    std::vector<Slot> ReadNew(std::size_t limit, std::string& problem);

    // The batch files of the last ReadNew, in write order.
    const std::vector<FileProgress>& Files() const { return files_; }

    // Whether the last ReadNew listed the folder.
    bool Listed() const { return listed_; }

    // Forgets a file that is gone, and gives up its lock.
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
        FileLock lock;
    };

    // How long a listing serves while lines listed in it are still unread.
    static constexpr std::chrono::milliseconds kListAgainAfter{1000};
    // The most files locked at once, well within a process's descriptors; the files beyond wait
    // until locked ones are forgotten.
    static constexpr std::size_t kMostLocked = 256;

    // Whether the file's lines may be read now: with lockRead, once its lock is held.
    bool MayRead(Cursor& cursor, const std::filesystem::path& file);

    std::filesystem::path folder_;
    std::string machine_;
    bool lockRead_;
    std::size_t locked_ = 0;
    std::vector<vektools::BatchFile> listing_;
    std::chrono::steady_clock::time_point listedAt_;
    bool unreadListed_ = false;
    std::map<std::string, Cursor> cursors_;
    std::vector<FileProgress> files_;
    bool listed_ = false;
};

} // namespace vekship
