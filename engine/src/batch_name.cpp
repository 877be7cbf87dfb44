/*
 * Builds the names batch files are stored under, reads such names back, and draws random batch
 * ids. SafeFileNamePrefix has to run before BatchFileName, which puts its prefix into the name
 * unchecked, apart from cutting it to length. ParseBatchName works from the end of the name, so
 * dashes in the prefix do not disturb it. Names depend only on the arguments, while ids normally
 * come from one generator shared under a lock.
 */
#include "batch_name.h"

#include "file_system.h"
#include "vekshared/decimal.h"
#include "vekshared/hex_digits.h"
#include "vekshared/utc_date.h"

#include <chrono>
#include <cstddef>
#include <cwchar>
#include <mutex>
#include <random>
#include <string_view>

namespace analytics_engine {

namespace {

constexpr wchar_t kForbiddenInPrefix[] = L"<>:\"/\\|?*.";

bool IsForbiddenInPrefix(wchar_t unit) {
    // Where wchar_t is signed, the cast keeps a negative unit from passing as one below 0x20.
    return static_cast<unsigned long>(unit) < 0x20 || std::wcschr(kForbiddenInPrefix, unit) != nullptr;
}

bool IsDigit(wchar_t unit) { return unit >= L'0' && unit <= L'9'; }

// The decimal number in name[from, to), all digits.
bool ParseNumber(const std::wstring& name, std::size_t from, std::size_t to, std::uint64_t& value) {
    // An empty range is refused here, so "--" in a name yields no number.
    return from < to && vekshared::ParseDecimal(std::wstring_view(name).substr(from, to - from), value);
}

// Seeded with the device's entropy, mixed with what differs between processes and moments even
// where the device is weak.
std::mt19937_64* NewGenerator() {
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto pid = CurrentProcessId();
    // seed_seq keeps 32 bits of each value, so the clock's count goes in as two halves.
    std::seed_seq seed{device(),
                       device(),
                       device(),
                       device(),
                       device(),
                       device(),
                       device(),
                       device(),
                       static_cast<unsigned>(now),
                       static_cast<unsigned>(now >> 32),
                       static_cast<unsigned>(pid),
                       static_cast<unsigned>(pid >> 32)};
    return new std::mt19937_64(seed);
}

} // namespace

std::string NewBatchId() {
    // Never destroyed: batches may still be written while statics are destroyed at exit.
    static std::mutex* const mutex = new std::mutex();
    static std::mt19937_64* const shared = NewGenerator();
    // At process end the lock may belong to a thread that is gone: then a generator of its own.
    std::unique_lock<std::mutex> lock(*mutex, std::try_to_lock);
    // A lock briefly held by a live thread leads here too, so no caller ever waits. own stays null
    // when the shared generator is used, and the delete below then does nothing.
    std::mt19937_64* own = lock.owns_lock() ? nullptr : NewGenerator();
    std::mt19937_64& generator = own != nullptr ? *own : *shared;
    std::string id;
    for (int word = 0; word < 2; ++word) {
        std::uint64_t bits = generator();
        for (int digit = 0; digit < 16; ++digit) {
            id += vekshared::kHexDigits[bits & 0x0F];
            bits >>= 4;
        }
    }
    delete own;
    return id;
}

std::wstring SafeFileNamePrefix(const std::wstring& prefix) {
    std::wstring safe;
    safe.reserve(prefix.size());
    for (wchar_t unit : prefix) {
        const wchar_t native = FileNameUnit(unit);
        // The check looks at the converted unit, since that is the one kept.
        safe += IsForbiddenInPrefix(native) ? L'_' : native;
    }
    return safe;
}

std::wstring BatchFileName(const std::wstring& safePrefix, std::int64_t utcMilliseconds, std::uint64_t processId,
                           std::uint64_t sequence) {
    std::string text = vekshared::UtcText(utcMilliseconds, vekshared::UtcStyle::kCompact);
    text += '-';
    text += std::to_string(processId);
    text += '-';
    const std::string digits = std::to_string(sequence);
    // Sequence 42 becomes 0000000042, so names that differ only in sequence sort in number order
    // up to ten digits.
    text.append(digits.size() < 10 ? 10 - digits.size() : 0, '0');
    text += digits;
    text += ".jsonl";
    // Whole characters of the prefix, as many as fit.
    const std::size_t room = kMaxNameUnits - kTemporarySuffixUnits - text.size();
    std::size_t used = 0;
    std::size_t keep = 0;
    while (keep < safePrefix.size()) {
        std::size_t next = keep + 1;
        while (!IsNameBoundary(safePrefix, next)) {
            ++next;
        }
        // Room is spent in what NameBytes counts, not in units of the prefix.
        used += NameBytes(safePrefix.substr(keep, next - keep));
        if (used > room) {
            break;
        }
        keep = next;
    }
    std::wstring name = safePrefix.substr(0, keep);
    for (char c : text) {
        name += static_cast<wchar_t>(c);
    }
    return name;
}

bool ParseBatchName(const std::wstring& name, BatchNameKey& key) {
    constexpr std::wstring_view kExtension = L".jsonl";
    if (name.size() < kExtension.size() ||
        name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) {
        return false;
    }
    const std::size_t sequenceEnd = name.size() - kExtension.size();
    const std::size_t sequenceDash = name.rfind(L'-', sequenceEnd);
    // A dash at 0 must stop here: sequenceDash - 1 would wrap and search the whole name again.
    if (sequenceDash == std::wstring::npos || sequenceDash == 0) {
        return false;
    }
    const std::size_t processDash = name.rfind(L'-', sequenceDash - 1);
    // yyyyMMddTHHmmssSSSZ: 19 units before the dash.
    if (processDash == std::wstring::npos || processDash < 19 || name[processDash - 1] != L'Z' ||
        name[processDash - 11] != L'T') {
        return false;
    }
    if (!ParseNumber(name, sequenceDash + 1, sequenceEnd, key.sequence) ||
        !ParseNumber(name, processDash + 1, sequenceDash, key.processId)) {
        return false;
    }
    // The time starts 19 before the dash and drops the Z: with processDash at 22, units 3 to 20.
    key.time = name.substr(processDash - 19, 18);
    for (std::size_t i = 0; i < key.time.size(); ++i) {
        // Index 8 is the T checked above.
        if (i != 8 && !IsDigit(key.time[i])) {
            return false;
        }
    }
    key.sequenceAt = sequenceDash + 1;
    return true;
}

} // namespace analytics_engine
