#pragma once

// The collector's copy of the fleet: <output>/<machine>/<batch file>, each file rebuilt line by
// line in line order, byte for byte. A batch whose header counts its lines is written as
// <file>.part (a half-written name to every reader) and renamed when its last line is on disk.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vekship {

// What became of an offered line.
enum class Offer {
    Ready,   // buffered or on disk already: acknowledge it after Flush
    Held,    // an earlier line of its file is missing: kept until that comes
    Refused, // a machine or file name that is no safe name, or a payload with a line end
};

struct Offered {
    Offer offer = Offer::Ready;
    std::string why;                       // for Refused
    std::optional<std::uint64_t> replaced; // a held token that this one takes the place of
};

class CollectedFolder {
public:
    explicit CollectedFolder(std::filesystem::path output);

    // Offers line `line` (from 1) of file from machine, under the caller's token.
    Offered Add(const std::string& machine, const std::string& file, std::uint64_t line, std::string_view payload,
                std::uint64_t token);

    // Writes what was buffered, flushes it to disk, renames complete batches into place, and
    // gives the tokens now safe to acknowledge (those of held lines that were written too).
    // Returns "" or what failed; nothing is given when something failed.
    std::string Flush(std::vector<std::uint64_t>& safe);

    // Lines held for an earlier one.
    std::size_t HeldCount() const;

    // Whether name is usable as a batch file name in a folder: a batch file name without
    // separators, not hidden, at most 255 bytes.
    static bool IsSafeFileName(const std::string& name);

private:
    struct Held {
        std::string payload;
        std::uint64_t token = 0;
    };
    struct File {
        std::filesystem::path final;
        std::filesystem::path part;
        std::uint64_t lines = 0; // on disk or buffered
        std::optional<std::uint64_t> expected;
        bool inPart = false;
        std::string buffered;
        std::map<std::uint64_t, Held> held;
    };
    File& Open(const std::string& machine, const std::string& file);
    void Append(File& file, std::string_view payload);

    std::filesystem::path output_;
    std::map<std::pair<std::string, std::string>, File> files_;
    std::vector<std::uint64_t> ready_;
};

} // namespace vekship
