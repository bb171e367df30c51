#include "Sessions.h"

#include "data/DataError.h"

#include <algorithm>

namespace quillmark::data {

void Sessions::open() {
    close();
    main_ = Session(settings_);
}

void Sessions::releaseUsers() noexcept {
    for (SessionUser* user : users_)
        user->releaseHandles();
}

void Sessions::close() noexcept {
    releaseUsers();
    second_.close();
    main_.close();
    readingBusy_ = false;
}

void Sessions::abandon() noexcept {
    for (SessionUser* user : users_)
        user->abandonHandles();
    second_.abandon();
    main_.abandon();
    readingBusy_ = false;
}

void Sessions::useDatabase(const std::u16string& database) {
    releaseUsers();
    second_.close();
    readingBusy_ = false;
    const SQLHDBC dbc = forReading();
    std::u16string name = database;
    odbc::check(SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, odbc::wide(name),
                                   static_cast<SQLINTEGER>(name.size() * sizeof(SQLWCHAR))),
                SQL_HANDLE_DBC, dbc);
}

SQLHDBC Sessions::forReading() const {
    if (!main_.isOpen())
        throw UsageError("Not connected to a server");
    return main_.handle();
}

SQLHDBC Sessions::forWriting() {
    const SQLHDBC main = forReading();
    if (!readingBusy_)
        return main;
    if (!second_.isOpen())
        second_ = Session(settings_);
    return second_.handle();
}

SessionUser::SessionUser(Sessions& sessions) : sessions_(sessions) {
    sessions_.attach(this);
}

SessionUser::~SessionUser() {
    sessions_.detach(this);
}

void Sessions::detach(SessionUser* user) noexcept {
    users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
}

} // namespace quillmark::data
