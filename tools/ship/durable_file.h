#pragma once

// Writing files so that what is written survives a crash: each function returns "" or what
// failed, and flushes what it wrote to the disk before it returns.

#include <filesystem>
#include <string>

namespace vekship {

// Replaces file with content: a temporary beside it, written and flushed, renamed over file,
// and the folder flushed.
std::string ReplaceFile(const std::filesystem::path& file, const std::string& content);

// Appends bytes to file (created when missing, its folder flushed then) and flushes it.
std::string AppendToFile(const std::filesystem::path& file, const std::string& bytes);

// Renames from to to (replacing nothing: a taken name fails) and flushes the folder.
std::string RenameInto(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates folder and its missing parents.
std::string CreateFolder(const std::filesystem::path& folder);

} // namespace vekship
