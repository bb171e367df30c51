#include "data/Query.h"

namespace quillmark::data {

struct Query::Impl {
    Connection& connection;
    std::u16string sql;
};

Query::Query(Connection& connection) : impl_(std::make_unique<Impl>(Impl{connection, {}})) {}
Query::~Query() = default;

void Query::setSql(const std::u16string& sql) { impl_->sql = sql; }
void Query::setFetchAll(bool) {}
void Query::setUniDirectional(bool) {}
void Query::open() { throw DataError("not implemented yet"); }
void Query::close() noexcept {}
bool Query::eof() const { return true; }
void Query::next() { throw DataError("not implemented yet"); }
const Field& Query::field(std::size_t) const { throw DataError("not implemented yet"); }

} // namespace quillmark::data
