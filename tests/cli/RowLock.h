#pragma once
// Another session's lock on the page of one row, held until release() or the end of the object:
// an UPDATE in a transaction that stays open.

#include "OdbcClient.h"

#include <sql.h>
#include <sqlext.h>
#include <string>
#include <utility>

namespace clitest {

class RowLock {
  public:
    RowLock(const std::string& connectionString, const std::string& update)
        : holder_(connectionString) {
        testsupport::odbc::check(SQLSetConnectAttr(holder_.handle(), SQL_ATTR_AUTOCOMMIT,
                                                   reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                                   0),
                                 SQL_HANDLE_DBC, holder_.handle());
        holder_.exec(update);
        held_ = true;
    }
    ~RowLock() { release(); }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;
    void release() {
        if (std::exchange(held_, false))
            testsupport::odbc::check(SQLEndTran(SQL_HANDLE_DBC, holder_.handle(), SQL_ROLLBACK),
                                     SQL_HANDLE_DBC, holder_.handle());
    }

  private:
    testsupport::odbc::Connection holder_;
    bool held_ = false;
};

} // namespace clitest
