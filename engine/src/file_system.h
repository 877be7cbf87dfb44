#pragma once

// The platform's side of saving a batch: file names, the atomic write, the process id.
// file_system_posix.cpp and file_system_windows.cpp implement it.

#include <cstdint>
#include <string>

namespace analytics_engine {

// The unit a file name is made of on this platform. Windows names are wide; elsewhere names
// are bytes and each unit of a wide setting stands for the byte it was widened from.
wchar_t FileNameUnit(wchar_t unit);

// Writes content to folder + name: first to a temporary file in folder whose name does not end
// in ".jsonl", then renamed to name, so that a reader never sees part of it. folder ends in a
// separator or not; '\' separates folders on every platform. The folder is never created.
// Returns false, leaving no file behind, when any step fails.
bool WriteFileAtomically(const std::wstring& folder, const std::wstring& name, const std::string& content);

std::uint64_t CurrentProcessId();

} // namespace analytics_engine
