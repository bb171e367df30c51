#include "Writer.h"

#include "RowLoop.h"
#include "data/DataError.h"
#include "data/ServerWait.h"
#include "run/Statements.h"

namespace quillmark::run {

namespace {

// Every row refused in the same words, and words about the statement (SQLSTATE class 42: an
// unknown name, a missing permission) rather than about a row's value.
bool statementFailure(const std::vector<data::RowFailure>& failures) {
    for (const auto& f : failures)
        if (f.message != failures.front().message || !f.sqlState.starts_with("42"))
            return false;
    return true;
}

// Whether a refusal of the set-based UPDATE is of its form (its text, a permission, its number of
// parameters) rather than of a row's value: the rows may then go one statement a row.
bool refusesSetForm(const data::DataError& e) {
    return e.sqlState().starts_with("42") || e.nativeError() == 8003;
}

bool lostLink(const data::DataError& e) {
    return data::leavesOutcomeUnknown(e) && e.sqlState() != "HY008";
}

} // namespace

Writer::Writer(data::Connection& connection, data::Statement& update, const TableNames& names,
               const BatchedRunOptions& options, BatchProgress& progress, BatchedRunReport& report)
    : connection_(connection), single_(update), names_(names), guard_(options.guard),
      progress_(progress), report_(report) {
    if (options.batch > 1) {
        batch_ = std::make_unique<data::BatchUpdate>(connection, options.batch, options.width);
        batch_->setSql(updateSql(names, guard_), guard_);
        if (options.setBased)
            batch_->setSetBased(
                [this](std::size_t rows) { return setUpdateSql(names_, rows, guard_); });
        batch_->setTransactional(true);
    } else {
        single();
    }
}

bool Writer::write(const text::ByteBuffer& content, const data::RowKey& key,
                   const text::ByteBuffer& hash) {
    if (batch_ && batch_->fits(content.size(), key, hash.size())) {
        batch_->add(content.bytes(), key, hash.bytes());
        return !batch_->full() || send({}, true);
    }
    if (batch_)
        return send(Long{&content, &key, &hash}, true);
    return writeAlone(content, key, hash);
}

bool Writer::flush() {
    return !batch_ || send({}, false);
}

bool Writer::send(Long longRow, bool more) {
    const std::size_t gathered = batch_->size();
    const std::size_t rows = gathered + (longRow.content ? 1 : 0);
    if (rows == 0) {
        if (!more)
            batch_->commit(false); // the transaction begun for rows that never came
        return true;
    }
    report_.step = BatchedRunReport::Step::Writing;
    report_.writingKey.reset();
    const RowsInDoubt unit{rows, gathered > 0 ? batch_->key(0) : *longRow.key,
                           longRow.key ? *longRow.key : batch_->key(gathered - 1)};
    progress_.sending(unit);
    struct Sent {
        BatchProgress& progress;
        ~Sent() { progress.sending({}); }
    } sent{progress_};

    Pending pending;
    bool rowRefused = false; // by one request of single-row UPDATEs, whose others went on
    try {
        batch_->begin();
        if (gathered > 0) {
            data::BatchOutcome outcome = batch_->execute();
            if (outcome.statementRefused && batch_->setBased() &&
                refusesSetForm(*outcome.requestFailure) && !report_.setRefused) {
                // Nothing of it ran: the same rows go one statement a row, in the same
                // transaction, and so does the rest of the run.
                report_.setRefused = outcome.requestFailure->what();
                batch_->useRows();
                if (!batch_->transactionOpen())
                    throw *outcome.requestFailure; // written again as after any failure
                outcome = batch_->executeAgain();
            }
            if (outcome.requestFailure || !outcome.failures.empty()) {
                rowRefused = !outcome.failures.empty();
                throw outcome.requestFailure ? *outcome.requestFailure
                                             : data::DataError(outcome.failures.front().message,
                                                               outcome.failures.front().sqlState);
            }
            pending.written = outcome.written;
            for (const auto& u : outcome.unmatched)
                pending.unmatched.push_back(u.key);
        }
        if (longRow.content) {
            report_.writingKey = *longRow.key;
            if (writeRow(single(), *longRow.content, *longRow.key, guard(*longRow.hash)))
                ++pending.written;
            else
                pending.unmatched.push_back(*longRow.key);
            report_.writingKey.reset();
        }
    } catch (const data::DataError& e) {
        report_.writingKey.reset();
        return failed(e, unit, gathered, longRow, rowRefused);
    } catch (const data::ServerDidNotAnswer&) {
        givenUp(unit);
    }
    try {
        batch_->commit(more);
    } catch (const data::DataError&) {
        // Whether the server committed it is not known.
        report_.inDoubt = unit;
        throw;
    } catch (const data::ServerDidNotAnswer&) {
        givenUp(unit);
    }
    report_.written += pending.written;
    confirm(unit.lastKey);
    unmatched(pending.unmatched);
    return true;
}

void Writer::givenUp(const RowsInDoubt& unit) {
    report_.inDoubt = unit;
    report_.writingKey.reset();
    if (unit.rows == 1)
        throw data::ServerDidNotAnswer(unit.firstKey.shown());
    throw data::ServerDidNotAnswer(unit.firstKey.shown(), unit.lastKey.shown());
}

const text::ByteBuffer* Writer::guard(const text::ByteBuffer& hash) const {
    return guard_ ? &hash : nullptr;
}

void Writer::unmatched(const std::vector<data::RowKey>& keys) {
    std::size_t i = 0;
    try {
        for (; i < keys.size(); ++i) {
            if (guard_ && lookup().exists(keys[i]))
                report_.changed.push_back(keys[i]);
            else
                report_.unmatched.push_back(keys[i]);
        }
    } catch (const data::DataError&) {
        // Not written either way; which of the two is not known.
        for (; i < keys.size(); ++i)
            report_.unmatched.push_back(keys[i]);
        throw;
    }
}

data::KeyLookup& Writer::lookup() {
    if (!lookup_)
        lookup_ = std::make_unique<data::KeyLookup>(connection_, keyLookupSql(names_));
    return *lookup_;
}

void Writer::confirm(const data::RowKey& lastKey) {
    report_.lastConfirmed = lastKey;
    progress_.confirmed(report_);
}

bool Writer::failed(const data::DataError& e, const RowsInDoubt& unit, std::size_t gathered,
                    Long longRow, bool rowRefused) {
    if (lostLink(e)) {
        // Single-row UPDATEs after a refused one may stand by themselves on some engines.
        if (rowRefused)
            report_.inDoubt = unit;
        else
            report_.rolledBack = unit;
        throw e;
    }
    try {
        batch_->rollBack();
    } catch (const data::DataError& rollBackError) {
        // A cancelled statement whose rollback is cancelled too: its transaction stays open
        // until the session ends, and no COMMIT follows, so the server undoes it.
        if (e.sqlState() == "HY008" && rollBackError.sqlState() == "HY008")
            report_.rolledBack = unit;
        else
            report_.inDoubt = unit;
        throw;
    }
    if (e.sqlState() == "HY008") {
        report_.rolledBack = unit;
        throw e;
    }
    bool allWritten = true;
    if (gathered > 0) {
        data::BatchOutcome outcome = batch_->executeAgain();
        if (gathered > 1 && outcome.failures.size() == gathered &&
            statementFailure(outcome.failures)) {
            // The statement failed, not the rows: said once.
            const data::RowFailure& f = outcome.failures.front();
            throw data::DataError(f.message, f.sqlState);
        }
        report_.written += outcome.written;
        for (auto& f : outcome.failures)
            report_.failures.push_back(std::move(f));
        std::vector<data::RowKey> keys;
        for (const auto& u : outcome.unmatched)
            keys.push_back(u.key);
        unmatched(keys);
        if (outcome.inDoubt > 0)
            report_.inDoubt = {outcome.inDoubt, outcome.firstKeyInDoubt, outcome.lastKeyInDoubt};
        if (outcome.requestFailure)
            throw *outcome.requestFailure;
        allWritten = outcome.failures.empty();
    }
    if (longRow.content && allWritten)
        allWritten = writeAlone(*longRow.content, *longRow.key, *longRow.hash);
    if (allWritten)
        confirm(unit.lastKey);
    return allWritten;
}

bool Writer::writeAlone(const text::ByteBuffer& content, const data::RowKey& key,
                        const text::ByteBuffer& hash) {
    report_.step = BatchedRunReport::Step::Writing;
    report_.writingKey = key;
    data::Statement& update = single();
    const RowsInDoubt alone{1, key, key};
    progress_.sending(alone);
    bool changed = false;
    try {
        changed = writeRow(update, content, key, guard(hash));
    } catch (const data::DataError& e) {
        if (data::leavesOutcomeUnknown(e))
            report_.inDoubt = alone;
        progress_.sending({});
        throw;
    } catch (const data::ServerDidNotAnswer&) {
        progress_.sending({});
        givenUp(alone);
    }
    progress_.sending({});
    report_.writingKey.reset();
    if (changed)
        ++report_.written;
    else
        unmatched({key});
    confirm(key);
    return true;
}

data::Statement& Writer::single() {
    if (!singlePrepared_) {
        prepareUpdate(single_, names_, guard_);
        singlePrepared_ = true;
    }
    return single_;
}

} // namespace quillmark::run
