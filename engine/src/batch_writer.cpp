/*
 * Turns queued events into the name and text of one batch file, and reads both back. The text is a
 * JSON header line followed by the event lines; the header carries the number of events, which
 * lets a reader tell a whole file from one cut short. Building and parsing rely on the same exact
 * layout, so a change to the end of the header or to the widths in a name has to be made on both
 * sides.
 */
#include "batch_writer.h"

#include "file_system.h"
#include "json_writer.h"

#include <chrono>
#include <cstddef>
#include <cwchar>
#include <mutex>
#include <random>

namespace analytics_engine {

namespace {

constexpr wchar_t kForbiddenInPrefix[] = L"<>:\"/\\|?*.";
constexpr char kHexDigits[] = "0123456789abcdef";

// The cast keeps a negative unit, possible where wchar_t is signed, from counting as a control
// character.
bool IsForbiddenInPrefix(wchar_t unit) {
    return static_cast<unsigned long>(unit) < 0x20 || std::wcschr(kForbiddenInPrefix, unit) != nullptr;
}

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days).
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // The shift makes years start on 1 March, so that a leap day comes last. Day 0 becomes 719468:
    // era 4, day 135080 of it, year 369, day 306, month index 10. That is 1 January, and the year
    // is 369 + 1600 + 1 = 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// Rounds down for a positive divisor, where / rounds towards zero: -1 by 1000 gives -1, not 0, so
// what remains of a time before 1970 is not negative.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Decimal digits of value, with leading zeros up to width.
void AppendPadded(std::string& out, std::uint64_t value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) {
        out.append(width - digits.size(), '0');
    }
    out += digits;
}

bool IsDigit(wchar_t unit) { return unit >= L'0' && unit <= L'9'; }

// The decimal number in name[from, to), all digits; false when empty, not digits or too long.
bool ParseNumber(const std::wstring& name, std::size_t from, std::size_t to, std::uint64_t& value) {
    // The largest number of 19 digits, 9999999999999999999, still fits 64 bits, so the loop needs
    // no overflow check.
    if (from >= to || to - from > 19) {
        return false;
    }
    value = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (!IsDigit(name[i])) {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(name[i] - L'0');
    }
    return true;
}

} // namespace

std::string BuildBatch(const AppInfoStrings& appInfo, const std::string& batchId, const BatchCounts& counts,
                       const Batch& batch) {
    std::string out;
    out.reserve(batch.bytes + 256);
    out += "{\"appInfo\":{\"info1\":";
    AppendJsonString(out, appInfo.info1);
    out += ",\"info2\":";
    AppendJsonString(out, appInfo.info2);
    out += ",\"info3\":";
    AppendJsonString(out, appInfo.info3);
    out += "},\"batchId\":\"";
    // Written without escaping, so the id must hold nothing that JSON would escape; the hex digits
    // of NewBatchId meet that.
    out += batchId;
    out += "\",\"dropped\":";
    out += std::to_string(counts.dropped);
    out += ",\"removed\":";
    out += std::to_string(counts.removed);
    // Has to stay the last member: HeaderEventCount expects its digits directly before the closing
    // brace.
    out += ",\"events\":";
    out += std::to_string(batch.events);
    out += "}\n";
    for (const Handover& part : batch.parts) {
        AppendJsonLines(out, part.events, part.front);
    }
    return out;
}

std::int64_t HeaderEventCount(const std::string& headerLine) {
    static const std::string kMember = ",\"events\":";
    if (headerLine.size() < kMember.size() + 2 || headerLine.back() != '}') {
        return -1;
    }
    const std::size_t at = headerLine.rfind(kMember);
    if (at == std::string::npos) {
        return -1;
    }
    const std::size_t digits = at + kMember.size();
    const std::size_t end = headerLine.size() - 1;
    // A number of at most 18 digits cannot overflow the signed 64-bit count.
    if (digits >= end || end - digits > 18) {
        return -1;
    }
    std::int64_t count = 0;
    for (std::size_t i = digits; i < end; ++i) {
        if (headerLine[i] < '0' || headerLine[i] > '9') {
            return -1;
        }
        count = count * 10 + (headerLine[i] - '0');
    }
    return count;
}

bool IsCompleteBatch(const std::string& content) {
    if (content.empty() || content.back() != '\n' || content.find('\0') != std::string::npos ||
        content.rfind("{\"appInfo\":", 0) != 0) {
        return false;
    }
    // Each search for a newline succeeds because the last character is one. With "events":2 in the
    // header two event lines pass, while a file cut after the first counts 1 and is refused.
    const std::size_t headerEnd = content.find('\n');
    const std::int64_t expected = HeaderEventCount(content.substr(0, headerEnd));
    std::int64_t lines = 0;
    for (std::size_t start = headerEnd + 1; start < content.size();) {
        const std::size_t end = content.find('\n', start);
        if (end == start) {
            return false;
        }
        ++lines;
        start = end + 1;
    }
    return expected >= 0 && lines == expected;
}

namespace {

// Seeded with the device's entropy, mixed with what differs between processes and moments even
// where the device is weak.
std::mt19937_64* NewGenerator() {
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto pid = CurrentProcessId();
    // seed_seq keeps 32 bits of each value, so the 64-bit clock and process id go in as two
    // halves.
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device(),
                       static_cast<unsigned>(now), static_cast<unsigned>(now >> 32), static_cast<unsigned>(pid),
                       static_cast<unsigned>(pid >> 32)};
    return new std::mt19937_64(seed);
}

} // namespace

// Joins two 64-bit draws of 16 digits each. The shared generator is used only under the lock,
// since drawing changes its state; try_to_lock does not wait, so a thread that finds the lock
// taken makes its own generator instead.
std::string NewBatchId() {
    // Never destroyed: batches may still be written while statics are destroyed at exit.
    static std::mutex* const mutex = new std::mutex();
    static std::mt19937_64* const shared = NewGenerator();
    // At process end the lock may belong to a thread that is gone: then a generator of its own.
    std::unique_lock<std::mutex> lock(*mutex, std::try_to_lock);
    std::mt19937_64* own = lock.owns_lock() ? nullptr : NewGenerator();
    std::mt19937_64& generator = own != nullptr ? *own : *shared;
    std::string id;
    for (int word = 0; word < 2; ++word) {
        std::uint64_t bits = generator();
        for (int digit = 0; digit < 16; ++digit) {
            id += kHexDigits[bits & 0x0F];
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
        // Converted before the test, because the conversion can itself yield a forbidden unit:
        // where names are bytes, 0x12F becomes 0x2F, which is '/', and ends as '_'.
        const wchar_t native = FileNameUnit(unit);
        safe += IsForbiddenInPrefix(native) ? L'_' : native;
    }
    return safe;
}

std::wstring BatchFileName(const std::wstring& safePrefix, std::int64_t utcMilliseconds, std::uint64_t processId,
                           std::uint64_t sequence) {
    // Rounding down keeps each field in range before 1970: -1 ms falls in second 86399 of day -1
    // and is written as 19691231T235959999.
    const std::int64_t seconds = FloorDiv(utcMilliseconds, 1000);
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    std::string text;
    AppendPadded(text, static_cast<std::uint64_t>(year), 4);
    AppendPadded(text, month, 2);
    AppendPadded(text, day, 2);
    text += 'T';
    AppendPadded(text, static_cast<std::uint64_t>(secondOfDay / 3600), 2);
    AppendPadded(text, static_cast<std::uint64_t>(secondOfDay / 60 % 60), 2);
    AppendPadded(text, static_cast<std::uint64_t>(secondOfDay % 60), 2);
    AppendPadded(text, static_cast<std::uint64_t>(utcMilliseconds - seconds * 1000), 3);
    text += "Z-";
    AppendPadded(text, processId, 1);
    text += '-';
    AppendPadded(text, sequence, 10);
    text += ".jsonl";
    // Whole characters of the prefix, as many as fit.
    const std::size_t room = kMaxNameUnits - kTemporarySuffixUnits - text.size();
    // With a process id of 4 digits text has 41 units, which leaves 255 - 37 - 41 = 177 for the
    // prefix.
    std::size_t used = 0;
    std::size_t keep = 0;
    // keep moves on only once a whole character has been found to fit, so the break leaves it at
    // the last good boundary. The inner loop relies on the end of the prefix counting as a
    // boundary.
    while (keep < safePrefix.size()) {
        std::size_t next = keep + 1;
        while (!IsNameBoundary(safePrefix, next)) {
            ++next;
        }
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

// Works from the right, so the prefix may hold dashes:
// "my-app20240102T030405678Z-42-0000000007.jsonl" gives time "20240102T030405678", process 42,
// sequence 7 and sequenceAt 29. On false, key may be partly filled.
bool ParseBatchName(const std::wstring& name, BatchNameKey& key) {
    static const std::wstring kExtension = L".jsonl";
    if (name.size() < kExtension.size() || name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) != 0) {
        return false;
    }
    const std::size_t sequenceEnd = name.size() - kExtension.size();
    const std::size_t sequenceDash = name.rfind(L'-', sequenceEnd);
    // With the dash at index 0, sequenceDash - 1 below would wrap round.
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
    key.time = name.substr(processDash - 19, 18);
    for (std::size_t i = 0; i < key.time.size(); ++i) {
        if (i != 8 && !IsDigit(key.time[i])) {
            return false;
        }
    }
    key.sequenceAt = sequenceDash + 1;
    return true;
}

} // namespace analytics_engine
