#include "data/Statement.h"

namespace quillmark::data {

struct Statement::Impl {
    Connection& connection;
    std::u16string sql;
};

Statement::Statement(Connection& connection)
    : impl_(std::make_unique<Impl>(Impl{connection, {}})) {}
Statement::~Statement() = default;

void Statement::setSql(const std::u16string& sql) { impl_->sql = sql; }
std::size_t Statement::paramCount() const { return 0; }
Param& Statement::param(std::size_t) { throw DataError("not implemented yet"); }
void Statement::prepare() { throw DataError("not implemented yet"); }
void Statement::execute() { throw DataError("not implemented yet"); }

} // namespace quillmark::data
