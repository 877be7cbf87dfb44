#pragma once

// The lines of a batch file as the shipper sends them: only whole lines (a last line without
// its '\n' is still being written), each under a message id that the stream's duplicate window
// recognises when it is sent again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vekship {

// One whole line of a file: its number (from 1) and where its bytes are, '\n' excluded.
struct LineSpan {
    std::uint64_t number = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The whole lines of content from byte offset on, the first numbered firstNumber.
std::vector<LineSpan> WholeLines(std::string_view content, std::size_t offset, std::uint64_t firstNumber);

// The part of every message id before ":<line>": the header's "batchId" when the first line
// is a header holding one; otherwise "<machine>/<file name>", which names the file as uniquely
// across the fleet as a batch id does.
std::string MessageIdBase(std::string_view headerLine, const std::string& machine, const std::string& fileName);

// The number of lines the batch has when complete (its header's "events" plus the header),
// when the first line is a header that counts them.
std::optional<std::uint64_t> ExpectedLines(std::string_view headerLine);

// Whether content is a complete batch: it ends in '\n' and has as many lines as its header
// counts (any number when the header counts none).
bool IsCompleteBatch(std::string_view content);

} // namespace vekship
