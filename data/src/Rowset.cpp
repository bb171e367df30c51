#include "Rowset.h"

namespace quillmark::data {

Rowset::Rowset(std::vector<Binding> bindings, std::size_t rows)
    : rows_(rows), status_(rows, SQL_ROW_SUCCESS) {
    for (const Binding& binding : bindings)
        columns_.push_back(Column{binding, std::vector<std::uint8_t>(binding.bytes * rows),
                                  std::vector<SQLLEN>(rows)});
}

void Rowset::bind(SQLHSTMT stmt) {
    odbc::check(
        SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_BIND_TYPE,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_BIND_BY_COLUMN)), 0),
        SQL_HANDLE_STMT, stmt);
    odbc::check(
        SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows_), 0),
        SQL_HANDLE_STMT, stmt);
    odbc::check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0), SQL_HANDLE_STMT,
                stmt);
    odbc::check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0), SQL_HANDLE_STMT,
                stmt);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        odbc::check(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), c.binding.cType,
                               c.values.data(), static_cast<SQLLEN>(c.binding.bytes),
                               c.lengths.data()),
                    SQL_HANDLE_STMT, stmt);
    }
}

void Rowset::unbind(SQLHSTMT stmt) {
    odbc::check(SQLFreeStmt(stmt, SQL_UNBIND), SQL_HANDLE_STMT, stmt);
    odbc::check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_HANDLE_STMT,
                stmt);
    odbc::check(SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_HANDLE_STMT, stmt);
    odbc::check(
        SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0),
        SQL_HANDLE_STMT, stmt);
}

} // namespace quillmark::data
