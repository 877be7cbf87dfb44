/*
 * Collects rows of text and prints them as aligned columns. Print measures the columns over all
 * rows first, then writes the head and rows with the same widths.
 */
#include "vektools/table.h"

#include <algorithm>

namespace vektools {
namespace {

bool IsNumber(const std::string& cell) {
    // Skips one leading minus, so "-12" is a number while "-", "" and "1.5" are not.
    const std::size_t digits = cell.empty() || cell[0] != '-' ? 0 : 1;
    return cell.size() > digits && cell.find_first_not_of("0123456789", digits) == std::string::npos;
}

} // namespace

Table::Table(Row head) : head_(std::move(head)) {}

void Table::Add(Row row) {
    // Fits the row to the head, adding empty cells or cutting extra ones, so Print can index each
    // column.
    row.resize(head_.size());
    rows_.push_back(std::move(row));
}

void Table::Print(std::ostream& out, const std::string& indent) const {
    std::vector<std::size_t> widths(head_.size());
    // A column of numbers: every cell a number or empty, and at least one number.
    std::vector<bool> numbers(head_.size());
    for (std::size_t c = 0; c < head_.size(); ++c) {
        widths[c] = head_[c].size();
        bool anyNumber = false;
        bool onlyNumbers = true;
        for (const Row& row : rows_) {
            widths[c] = std::max(widths[c], row[c].size());
            anyNumber = anyNumber || IsNumber(row[c]);
            onlyNumbers = onlyNumbers && (row[c].empty() || IsNumber(row[c]));
        }
        numbers[c] = anyNumber && onlyNumbers;
    }
    const auto print = [&](const Row& row) {
        std::string line = indent;
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(widths[c] - row[c].size(), ' ');
            line += c == 0 ? "" : "  ";
            // Padding goes before numbers to line up their last digits, and after text.
            line += numbers[c] ? pad + row[c] : row[c] + pad;
        }
        // Removes the padding left after the last text cell.
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    };
    print(head_);
    for (const Row& row : rows_) {
        print(row);
    }
}

} // namespace vektools
