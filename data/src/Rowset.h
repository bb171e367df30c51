#pragma once

#include "Odbc.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmark::data {

// How one column is bound for block fetches: its C type and the bytes a row gets for it.
struct Binding {
    SQLSMALLINT cType;
    std::size_t bytes;
};

// The buffers a block fetch fills: for every bound column one value and one length per row,
// bound column-wise. What does not fit is left for the row to be fetched again on its own.
class Rowset {
  public:
    Rowset(std::vector<Binding> bindings, std::size_t rows);

    // Binds every column to these buffers and sets the statement's rowset size to rows().
    void bind(SQLHSTMT stmt);
    // Leaves the buffers as they are and lets the statement fetch single rows without them.
    static void unbind(SQLHSTMT stmt);

    std::size_t rows() const noexcept { return rows_; }
    // How many rows the last block fetch delivered.
    std::size_t fetched() const noexcept { return static_cast<std::size_t>(fetched_); }

    // The length the driver gave for a value (SQL_NULL_DATA, SQL_NO_TOTAL or the whole length,
    // which may exceed the buffer) and the start of what it copied.
    SQLLEN length(std::size_t row, std::size_t column) const noexcept {
        return columns_[column].lengths[row];
    }
    const std::uint8_t* data(std::size_t row, std::size_t column) const noexcept {
        return columns_[column].values.data() + row * columns_[column].binding.bytes;
    }
    std::size_t capacity(std::size_t column) const noexcept {
        return columns_[column].binding.bytes;
    }
    // The row's status as the driver reports it (SQL_ROW_SUCCESS, SQL_ROW_DELETED, ...).
    SQLUSMALLINT status(std::size_t row) const noexcept { return status_[row]; }

  private:
    struct Column {
        Binding binding;
        std::vector<std::uint8_t> values;
        std::vector<SQLLEN> lengths;
    };
    std::vector<Column> columns_;
    std::size_t rows_;
    std::vector<SQLUSMALLINT> status_;
    SQLULEN fetched_ = 0;
};

} // namespace quillmark::data
