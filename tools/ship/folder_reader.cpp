#include "folder_reader.h"

#include "batch_lines.h"
#include "vektools/batch_files.h"
#include "vektools/saved_batch.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

namespace vekship {

namespace fs = std::filesystem;

FolderReader::FolderReader(fs::path folder, std::string machine, bool lockRead)
    : folder_(std::move(folder)), machine_(std::move(machine)), lockRead_(lockRead) {}

bool FolderReader::MayRead(Cursor& cursor, const fs::path& file) {
    if (!lockRead_ || cursor.lock.Held()) {
        return true;
    }
    if (locked_ >= kMostLocked || !cursor.lock.Take(file)) {
        return false;
    }
    ++locked_;
    return true;
}

void FolderReader::ResumeAt(const std::string& file, FilePosition from) {
    Cursor& cursor = cursors_[file];
    cursor.at = from;
    cursor.sizeSeen = 0;
    cursor.complete = false;
    cursor.content.clear();
}

void FolderReader::Forget(const std::string& file) {
    const auto found = cursors_.find(file);
    if (found != cursors_.end()) {
        locked_ -= found->second.lock.Held() ? 1u : 0u;
        cursors_.erase(found);
    }
    listing_.erase(std::remove_if(listing_.begin(), listing_.end(),
                                  [&file](const vektools::BatchFile& batch) { return batch.name == file; }),
                   listing_.end());
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [&file](const FileProgress& progress) { return progress.name == file; }),
                 files_.end());
}

std::vector<Slot> FolderReader::ReadNew(std::size_t limit, std::string& problem) {
    std::vector<Slot> out;
    // While the last read stopped at its limit, the lines listed then still come first.
    const auto now = std::chrono::steady_clock::now();
    const bool reused = unreadListed_ && now - listedAt_ < kListAgainAfter;
    if (!reused) {
        try {
            listing_ = vektools::ListBatchFiles(folder_);
        } catch (const fs::filesystem_error& error) {
            problem = "cannot list the save folder " + folder_.string() + ": " + error.code().message();
            listed_ = false;
            listing_.clear();
            return out;
        }
        listedAt_ = now;
        // Files gone since the last listing (removed by hand: the engine removes none that is
        // locked) give up their locks.
        if (locked_ > 0) {
            std::set<std::string> listed;
            for (const vektools::BatchFile& batch : listing_) {
                listed.insert(batch.name);
            }
            for (auto cursor = cursors_.begin(); cursor != cursors_.end();) {
                if (cursor->second.lock.Held() && listed.count(cursor->first) == 0) {
                    --locked_;
                    cursor = cursors_.erase(cursor);
                } else {
                    ++cursor;
                }
            }
        }
    }
    listed_ = true;
    files_.clear();
    for (const vektools::BatchFile& batch : listing_) {
        Cursor& cursor = cursors_[batch.name];
        FileProgress progress{batch.name, batch.path, false, 0, {}};
        if (cursor.complete) {
            // A complete batch is finished: it is not looked at again.
            progress.allRead = true;
            progress.lines = cursor.at.lines;
            progress.modified = cursor.modified;
            files_.push_back(std::move(progress));
            continue;
        }
        std::error_code error;
        const std::uintmax_t size = fs::file_size(batch.path, error);
        progress.modified = fs::last_write_time(batch.path, error);
        if (error) {
            continue; // gone since the listing
        }
        cursor.modified = progress.modified;
        if (out.size() < limit && size != cursor.sizeSeen && MayRead(cursor, batch.path)) {
            // The bytes of a file left part-read by the limit serve again while its size holds.
            std::string content = std::move(cursor.content);
            cursor.content.clear();
            if (content.size() != size) {
                try {
                    content = vektools::ReadFileBytes(batch.path);
                } catch (const std::runtime_error&) {
                    continue;
                }
            }
            if (content.size() < cursor.at.bytes ||
                (cursor.at.bytes > 0 && content[static_cast<std::size_t>(cursor.at.bytes) - 1] != '\n')) {
                problem = "the batch file " + batch.path.string() + " no longer holds the lines already shipped";
                continue;
            }
            if (cursor.idBase.empty()) {
                cursor.idBase =
                    MessageIdBase(std::string_view(content).substr(0, content.find('\n')), machine_, batch.name);
            }
            const std::vector<LineSpan> lines =
                WholeLines(content, static_cast<std::size_t>(cursor.at.bytes), cursor.at.lines + 1);
            std::size_t taken = 0;
            for (; taken < lines.size() && out.size() < limit; ++taken) {
                const LineSpan& line = lines[taken];
                Slot next;
                next.file = batch.name;
                next.line = line.number;
                next.endByte = line.end + 1;
                next.payload = content.substr(line.begin, line.end - line.begin);
                next.messageId = cursor.idBase + ":" + std::to_string(line.number);
                out.push_back(std::move(next));
            }
            if (taken > 0) {
                cursor.at = FilePosition{lines[taken - 1].number, lines[taken - 1].end + 1};
            }
            // A file read to its end is read again only when its size changes.
            const bool toTheEnd = taken == lines.size();
            cursor.sizeSeen = toTheEnd ? content.size() : 0;
            cursor.complete = toTheEnd && IsCompleteBatch(content);
            if (!toTheEnd) {
                cursor.content = std::move(content);
            }
        }
        progress.allRead = cursor.complete;
        progress.lines = cursor.at.lines;
        files_.push_back(std::move(progress));
    }
    unreadListed_ = out.size() >= limit;
    if (reused && !unreadListed_) {
        // The old listing ran out: what appeared since it follows at once.
        std::vector<Slot> more = ReadNew(limit - out.size(), problem);
        std::move(more.begin(), more.end(), std::back_inserter(out));
    }
    return out;
}

} // namespace vekship
