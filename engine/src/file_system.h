#pragma once

// The platform's side of saving batches: the native file system and clock behind the seam,
// the error codes the engine tells apart, and how settings' wide units become native names.
// file_system_posix.cpp and file_system_windows.cpp implement it.

#include "AnalyticsSeam.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace analytics_engine {

// The file system and clock in use: the native ones unless a test build installed others.
FileSystem& ActiveFileSystem();
Clock& ActiveClock();
// True when ActiveClock() is the native clock (its waits are real waits).
bool ClockIsNative();

#if !defined(ANALYTICS_TEST_SEAM)
FileSystem& NativeFileSystem();
Clock& NativeClock();
#endif

// The unit a file name is made of on this platform. Windows names are wide; elsewhere names
// are bytes and each unit of a wide setting stands for the byte it was widened from.
wchar_t FileNameUnit(wchar_t unit);
// Whether a name may be cut before its unit at index (not inside a UTF-8 sequence or a
// UTF-16 surrogate pair).
bool IsNameBoundary(const std::wstring& name, std::size_t index);
// How long units are as a name on disk: bytes elsewhere; on Windows their UTF-8 length, which
// is never less than their count and is what limits a name where Wine keeps it.
std::size_t NameBytes(const std::wstring& units);
// The folder a save path names; '\' separates folders on every platform.
std::filesystem::path NativeFolder(const std::wstring& folder);
// A file name from its units.
std::filesystem::path NativeName(const std::wstring& name);
// The units of a native name (inverse of NativeName).
std::wstring NameUnits(const std::filesystem::path& name);

// What a chunk of a file, read in order from its start, adds to what is kept of it: all of it,
// or for firstLine up to the first '\n' (left out) or NUL (kept); the whole is cleared when it
// would grow beyond most bytes.
enum class Kept { kMore, kDone, kTooLarge };
inline Kept KeepChunk(std::string& kept, const char* data, std::size_t size, bool firstLine, std::size_t most) {
    const char* stop = data + size;
    if (firstLine) {
        stop = std::find_if(data, data + size, [](char c) { return c == '\n' || c == '\0'; });
    }
    const bool ended = stop != data + size;
    const std::size_t take = static_cast<std::size_t>(stop - data) + (ended && *stop == '\0' ? 1 : 0);
    if (kept.size() + take > most) {
        kept.clear();
        return Kept::kTooLarge;
    }
    kept.append(data, take);
    return ended ? Kept::kDone : Kept::kMore;
}

bool IsNameTaken(int error);
bool IsMissing(int error);
// One line about error, for the debug output.
std::string ErrorText(int error);

std::uint64_t CurrentProcessId();

} // namespace analytics_engine
