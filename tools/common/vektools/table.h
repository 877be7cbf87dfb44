#pragma once

// Plain-text tables: one column per heading, columns of numbers right-aligned.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace vektools {

class Table {
public:
    using Row = std::vector<std::string>;

    explicit Table(Row head);

    // Adds a row; a row shorter than the heading is filled with empty cells, extra cells dropped.
    void Add(Row row);

    std::size_t Rows() const { return rows_.size(); }

    // Prints the heading and the rows, each line starting with indent. A column whose cells are
    // numbers (or empty) is right-aligned, heading included.
    void Print(std::ostream& out, const std::string& indent = "  ") const;

private:
    Row head_;
    std::vector<Row> rows_;
};

} // namespace vektools
