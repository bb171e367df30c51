#include "Transactions.h"

#include "SqlError.h"

namespace standin {

void rollbackTo(SessionState& session, std::size_t mark) {
    std::lock_guard lock(session.database->mutex);
    for (std::size_t i = session.undo.size(); i > mark; --i) {
        const SessionState::Undo& undo = session.undo[i - 1];
        Table& t = *undo.table;
        Row& row = t.rows[undo.row];
        auto key = [&](const Row& r) {
            return indexKey(t.columns[static_cast<std::size_t>(t.keyColumn)].type,
                            r.values[static_cast<std::size_t>(t.keyColumn)]);
        };
        if (t.keyColumn >= 0 && row.live)
            t.keyIndex.erase(key(row));
        if (undo.before)
            row = *undo.before;
        else
            row.live = false;
        if (t.keyColumn >= 0 && row.live)
            t.keyIndex[key(row)] = undo.row;
    }
    session.undo.resize(mark);
}

void endTransaction(const ServerState& server, SessionState& session, bool commit) {
    if (commit) {
        if (!session.undo.empty())
            server.costs.commit(session.costsAhead);
        session.undo.clear();
    } else {
        rollbackTo(session, 0);
    }
    session.tranCount = 0;
    session.database->locks.releaseAll(session.id);
}

bool isCompileError(const SqlError& e) {
    switch (e.number) {
    case 102:  // incorrect syntax
    case 137:  // undeclared variable
    case 195:  // unknown function
    case 207:  // invalid column
    case 208:  // invalid object
    case 209:  // ambiguous column
    case 213:  // values do not match the columns
    case 2715: // unknown type
    case 4104: // multi-part identifier not bound
    case 8158: // more or fewer VALUES than columns named
    case 8159:
    case 10709: // VALUES rows of different lengths
        return true;
    default:
        return false;
    }
}

} // namespace standin
