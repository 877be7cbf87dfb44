#include "durable_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vekship {
namespace {

namespace fs = std::filesystem;

std::string Failed(const char* what, const fs::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

std::string WriteAll(int fd, const std::string& bytes, const fs::path& path) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return Failed("cannot write", path);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) {
        return Failed("cannot flush", path);
    }
    return std::string();
}

std::string SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return Failed("cannot open", folder);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced ? std::string() : Failed("cannot flush", folder);
}

} // namespace

std::string ReplaceFile(const fs::path& file, const std::string& content) {
    const fs::path temporary = file.string() + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Failed("cannot create", temporary);
    }
    std::string problem = WriteAll(fd, content, temporary);
    ::close(fd);
    if (problem.empty() && ::rename(temporary.c_str(), file.c_str()) != 0) {
        problem = Failed("cannot rename into", file);
    }
    if (!problem.empty()) {
        ::unlink(temporary.c_str());
        return problem;
    }
    return SyncFolder(file.parent_path());
}

std::string AppendToFile(const fs::path& file, const std::string& bytes) {
    const int existing = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const bool created = existing < 0 && errno == ENOENT;
    const int fd = created ? ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : existing;
    if (fd < 0) {
        return Failed("cannot open", file);
    }
    const std::string problem = WriteAll(fd, bytes, file);
    ::close(fd);
    if (problem.empty() && created) {
        return SyncFolder(file.parent_path());
    }
    return problem;
}

std::string RenameInto(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        return Failed("cannot rename into", to);
    }
    if (::unlink(from.c_str()) != 0) {
        return Failed("cannot remove", from);
    }
    return SyncFolder(to.parent_path());
}

std::string CreateFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        return "cannot create the folder " + folder.string() + ": " + error.message();
    }
    return std::string();
}

} // namespace vekship
