#include "Command.h"

#include "ColumnCheck.h"
#include "CommandLine.h"
#include "Journal.h"
#include "LossReport.h"
#include "Summary.h"
#include "convert/AnsiCodePage.h"
#include "data/Cancel.h"
#include "data/DataError.h"
#include "run/BatchedRun.h"
#include "run/Columns.h"
#include "run/KeyRanges.h"
#include "run/TableFacts.h"
#include "run/Verify.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace quillmark::cli {

namespace {

using Clock = std::chrono::steady_clock;

void configure(data::Connection& connection, const RunRequest& request,
               const std::u16string& password) {
    connection.setServer(request.server);
    connection.setDatabase(request.database);
    connection.setAuthentication(request.authentication);
    connection.setSessionOptions(request.session);
    if (request.authentication == data::Authentication::Server) {
        connection.setUsername(request.login);
        connection.setPassword(password);
    }
    connection.setRetryAdvice("run quillmark-run again");
}

std::string sqlStateOf(const std::exception& e) {
    const auto* d = dynamic_cast<const data::DataError*>(&e);
    return d ? d->sqlState() : std::string();
}

// The words of the step a range's run ended in.
std::string stepOf(const run::BatchedRunReport& report, const std::string& table) {
    if (report.step == run::BatchedRunReport::Step::Reading)
        return "Reading the rows of " + table + " failed";
    if (report.writingKey)
        return "Writing the row with key " + report.writingKey->shown() + " failed";
    return "Writing a batch of rows failed";
}

// At most one job per `rowsPerJob` rows, and at least one.
unsigned jobsRepaid(unsigned asked, std::int64_t rows, std::uint64_t rowsPerJob) {
    const std::uint64_t repaid =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::max<std::int64_t>(rows, 0)) /
                                       std::max<std::uint64_t>(rowsPerJob, 1));
    return static_cast<unsigned>(std::min<std::uint64_t>(asked, repaid));
}

// What a batch rolled back by the server adds to the failure's words.
std::string rolledBackWords(const run::RowsInDoubt& rows) {
    if (rows.rows == 0)
        return {};
    return " The batch of keys " + rows.firstKey.shown() + " to " + rows.lastKey.shown() + " (" +
           std::to_string(rows.rows) + (rows.rows == 1 ? " row" : " rows") +
           ") in flight was rolled back by the server: none of it is written.";
}

std::optional<data::RowKey> lastKeyOf(const std::optional<std::int64_t>& key) {
    if (!key)
        return std::nullopt;
    return data::RowKey(static_cast<std::int32_t>(*key));
}

// One key range, converted on sessions of its own.
struct Job {
    run::KeyRange range;
    std::size_t journalRange = 0;           // its place in the journal, with --journal
    std::optional<std::int64_t> doneBefore; // the journal's last key when the run began
    std::unique_ptr<data::Connection> connection;
    run::BatchedRunReport report;
    run::VerifyCounts verified; // --verify
    // What the report says, for the progress line and for a summary while the job still runs.
    std::atomic<std::uint64_t> read{0};
    std::atomic<std::uint64_t> nullSources{0};
    std::atomic<std::uint64_t> converted{0};
    std::atomic<std::uint64_t> written{0};
    // The rows waiting for the server's answer now.
    std::mutex sendingMutex;
    run::RowsInDoubt sending;
    std::optional<std::string> error;
    std::string errorStep;
    std::string errorState;
};

class JobProgress final : public run::VerifyProgress {
  public:
    JobProgress(Job& job, const InterruptCounter& interrupts, const std::atomic<bool>& stopAll,
                LossReport* losses, DifferenceList* differences, std::optional<run::KeyRange> range,
                Journal* journal)
        : job_(job), interrupts_(interrupts), stopAll_(stopAll), losses_(losses),
          differences_(differences), range_(std::move(range)), journal_(journal) {}
    bool stopRequested() override { return interrupts_.count() > 0 || stopAll_.load(); }
    // The first interrupt may have cancelled a read that waited: the rows read before it are
    // still written. After a second one nothing more is sent.
    bool writeAfterFailure() override { return interrupts_.count() < 2; }
    void advanced(const run::BatchedRunReport& report) override {
        job_.read.store(report.read);
        job_.nullSources.store(report.nullSources);
        job_.converted.store(report.converted);
        job_.written.store(report.written);
    }
    void confirmed(const run::BatchedRunReport& report) override {
        if (journal_ && report.lastConfirmed)
            journal_->confirmed(job_.journalRange, report.lastConfirmed->value);
    }
    void sending(const run::RowsInDoubt& rows) override {
        const std::lock_guard lock(job_.sendingMutex);
        job_.sending = rows;
    }
    void converted(const data::RowKey& key, const text::ByteBuffer& source) override {
        if (losses_)
            losses_->row(key, source);
    }
    void differs(const data::RowKey& key, std::size_t offset) override {
        differences_->add({key, offset, range_});
    }

  private:
    Job& job_;
    const InterruptCounter& interrupts_;
    const std::atomic<bool>& stopAll_;
    LossReport* losses_;
    DifferenceList* differences_;
    std::optional<run::KeyRange> range_;
    Journal* journal_;
};

// The progress line, drawn over itself on a terminal.
class ProgressDisplay {
  public:
    ProgressDisplay(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    void draw(const std::string& line) {
        if (!enabled_)
            return;
        std::string padded = line;
        if (padded.size() < width_)
            padded.append(width_ - padded.size(), ' ');
        width_ = line.size();
        err_ << '\r' << padded << std::flush;
        shown_ = true;
    }
    // Leaves the line so that what follows starts on a fresh one.
    void end() {
        if (shown_)
            err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        shown_ = false;
        width_ = 0;
    }

  private:
    std::ostream& err_;
    bool enabled_;
    bool shown_ = false;
    std::size_t width_ = 0;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int finish(RunSummary& summary, const RunRequest& request, std::ostream& out, std::ostream& err,
           std::ofstream* errors) {
    if (errors) {
        for (const auto& f : summary.failures)
            *errors << failureJson(f) << "\n";
        for (const auto& k : summary.unmatched)
            *errors << unwrittenKeyJson(k, false) << "\n";
        for (const auto& k : summary.changed)
            *errors << unwrittenKeyJson(k, true) << "\n";
        errors->flush();
        if (!*errors)
            err << "quillmark-run: Could not write every failure to \"" << *request.errorsFile
                << "\".\n";
    }
    for (const auto& line : failureLines(summary, request.errorsFile.value_or(std::string())))
        err << line << "\n";
    for (const auto& line :
         differenceLines(summary, request.differencesFile.value_or(std::string())))
        err << line << "\n";
    const std::string listedIn = request.errorsFile.value_or(std::string());
    if (const auto line = unmatchedLine(summary, listedIn))
        err << *line << "\n";
    if (const auto line = changedLine(summary, listedIn))
        err << *line << "\n";
    if (!request.quiet)
        err << summaryLine(summary) << "\n";
    err << std::flush;
    if (request.json)
        out << summaryJson(summary) << "\n" << std::flush;
    return summary.exitStatus();
}

// Waits for `done` while watching for interrupts, a tenth of a second at a time: after the
// `cancelFrom`-th interrupt whatever waits on the server is cancelled at every tick (what a
// cancelled run still sends, such as closing its cursor, too). Returns false when the work is
// still not done two seconds after that: it is then left to end with the process.
template <typename Done, typename Tick>
bool watch(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done done,
           const InterruptCounter& interrupts, int cancelFrom, Tick tick) {
    std::optional<Clock::time_point> cancelledAt;
    while (!done()) {
        changed.wait_for(lock, std::chrono::milliseconds(100));
        if (done())
            break;
        const int now = interrupts.count();
        tick(now);
        if (now >= cancelFrom) {
            if (!cancelledAt)
                cancelledAt = Clock::now();
            data::cancelStatementsInFlight();
            if (Clock::now() - *cancelledAt > std::chrono::seconds(2))
                return false;
        }
    }
    return true;
}

} // namespace

int runCommand(const RunRequest& request, const std::u16string& password, std::ostream& out,
               std::ostream& err, bool errIsTerminal, const InterruptCounter& interrupts) {
    const Clock::time_point start = Clock::now();
    const convert::CodePage codePage = request.codePage ? convert::CodePage::load(*request.codePage)
                                                        : convert::systemAnsiCodePage();
    const run::TableNames names = tableNames(request);

    const std::string table = shownTable(request);

    // Every failure goes to this file at the end; it is opened first, so that a name it cannot
    // take stops the command before anything is sent.
    std::optional<std::ofstream> errorsFile;
    if (request.errorsFile) {
        errorsFile.emplace(systemPath(*request.errorsFile), std::ios::binary | std::ios::trunc);
        if (!*errorsFile)
            throw BadRequest("Cannot write the errors file \"" + *request.errorsFile + "\".");
    }
    std::ofstream* errors = errorsFile ? &*errorsFile : nullptr;
    std::optional<LossReport> losses;
    if (request.reportFile)
        losses.emplace(*request.reportFile, codePage, request.json);
    DifferenceList differences(request.differencesFile, request.json);

    RunSummary summary;
    summary.dryRun = request.dryRun;
    summary.verify = request.verify;
    summary.facts = {codePage.number(),
                     systemBytes(request.server),
                     systemBytes(request.database),
                     systemBytes(request.table),
                     systemBytes(request.key),
                     systemBytes(request.source),
                     systemBytes(request.target),
                     utcNow()};
    summary.facts.schema = systemBytes(request.schema);
    summary.batch = request.batch;
    summary.jobs = request.jobs;
    auto ended = [&] {
        summary.seconds = secondsSince(start);
        if (losses) {
            summary.rowsWithLoss = losses->rows();
            if (!losses->close())
                err << "quillmark-run: Could not write the whole loss report to \""
                    << *request.reportFile << "\".\n";
        }
        summary.differences = differences.kept();
        if (!differences.close())
            err << "quillmark-run: Could not write every difference to \""
                << *request.differencesFile << "\".\n";
        summary.interruptedStatus = interrupts.exitStatus();
        if (interrupts.count() > 0)
            summary.outcome = RunSummary::Outcome::Interrupted;
        else if (!summary.failures.empty())
            summary.outcome = RunSummary::Outcome::Failed;
        return finish(summary, request, out, err, errors);
    };
    auto failed = [&](const Failure& failure) {
        summary.failures.push_back(failure);
        return ended();
    };

    // Read before anything is sent: a journal of another run stops the command here, and one
    // whose every range is done leaves nothing to do.
    std::optional<Journal> journal;
    if (request.journalFile) {
        journal.emplace(*request.journalFile,
                        JournalFacts{summary.facts.server, summary.facts.database,
                                     summary.facts.schema, summary.facts.table, summary.facts.key,
                                     summary.facts.source, summary.facts.target,
                                     codePage.number()});
        if (journal->finished()) {
            const auto done = journal->ranges();
            for (const auto& r : done)
                if (done.size() > 1)
                    summary.ranges.push_back({r.range, 0, 0, lastKeyOf(r.lastKey)});
                else
                    summary.lastKey = lastKeyOf(r.lastKey);
            summary.jobs = static_cast<unsigned>(done.size());
            if (!request.quiet)
                err << "The journal \"" << *request.journalFile
                    << "\" records this run as finished: nothing is left to write." << std::endl;
            return ended();
        }
    }

    // Connecting, the count and the key bounds, on a thread of their own, so that an interrupt is
    // seen while they wait: nothing is written yet, so the first one cancels them at once.
    auto first = std::make_unique<data::Connection>();
    configure(*first, request, password);
    std::vector<run::KeyRange> ranges;
    std::string step = "Connecting to the server failed";
    run::TargetLimit target;
    std::optional<std::int64_t> total;
    unsigned repaid = request.jobs;
    int serverVersion = 0;
    std::optional<data::ColumnDescription> source;
    std::optional<Failure> preparationError;
    std::exception_ptr badRequest;
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool prepared = false;
        std::thread preparation([&] {
            try {
                first->connect();
                serverVersion = first->serverMajorVersion();
                // Before any UPDATE, what the server says of the columns: a target it cannot hold
                // the bytes in, or the source itself, stops the command here.
                step = "Looking at the columns of " + table + " failed";
                const run::RunColumns columns = run::describeColumns(*first, names);
                source = columns.source;
                if (journal && columns.key.family != data::ColumnDescription::Family::Integer)
                    throw BadRequest("--journal needs an integer key column, whose order tells "
                                     "the rows done: " +
                                     systemBytes(request.key) + " is " + columns.key.typeName +
                                     ".");
                target = checkColumns(request, columns, err);
                if (request.jobs > 1) {
                    step = "Reading the key range of " + table + " failed";
                    const run::TableFacts facts = run::keyFacts(*first, names);
                    total = facts.rows;
                    if (facts.rowsWithKey < facts.rows)
                        preparationError = Failure{
                            std::nullopt, "Splitting " + table + " into key ranges failed",
                            counted(static_cast<std::uint64_t>(facts.rows - facts.rowsWithKey),
                                    "row has", "rows have") +
                                " no key (NULL), so no key range holds them; convert this table "
                                "with --jobs 1, which stops at the first of them as the window "
                                "does"};
                    else {
                        repaid = jobsRepaid(request.jobs, facts.rows, request.rowsPerJob);
                        ranges = run::splitKeys(facts.minKey, facts.maxKey, repaid);
                    }
                } else {
                    step = "Counting the rows of " + table + " failed";
                    if (request.count)
                        total = run::countRows(*first, names);
                    ranges = {run::KeyRange{}};
                }
            } catch (const BadRequest&) {
                badRequest = std::current_exception();
            } catch (const std::exception& e) {
                preparationError =
                    Failure{std::nullopt, step, e.what(), std::nullopt, sqlStateOf(e)};
            }
            const std::lock_guard lock(mutex);
            prepared = true;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        const bool preparedInTime = watch(
            lock, changed, [&] { return prepared; }, interrupts, 1, [](int) {});
        lock.unlock();
        if (!preparedInTime) {
            // A login cannot be cancelled: the process ends without it.
            summary.failures.push_back({std::nullopt, "Stopping before the first row",
                                        "The run was interrupted before it wrote any row"});
            const int status = ended();
            std::_Exit(status);
        }
        preparation.join();
    }
    if (badRequest)
        std::rethrow_exception(badRequest);
    summary.total = total;
    if (interrupts.count() > 0) {
        first->disconnect();
        summary.failures.push_back({std::nullopt, "Stopping before the first row",
                                    "The run was interrupted before it wrote any row"});
        return ended();
    }
    if (preparationError)
        return failed(*preparationError);

    if (repaid < request.jobs && !request.quiet)
        err << "Starting " << counted(ranges.size(), "job", "jobs") << " of the " << request.jobs
            << " asked for: one per " << request.rowsPerJob << " rows of the table"
            << (total ? " (" + std::to_string(*total) + ")" : std::string()) << ", as a session "
            << "costs the server its start (--rows-per-job)." << std::endl;
    // A journal's ranges are those it was begun with, each from after its last key done.
    std::vector<JournalRange> journalled;
    if (journal) {
        journalled = journal->ranges();
        if (journalled.empty()) {
            journal->begin(ranges);
            journalled = journal->ranges();
        }
    }
    std::vector<std::size_t> toDo;
    for (std::size_t i = 0; i < (journal ? journalled.size() : ranges.size()); ++i)
        if (!journal || !journalled[i].done)
            toDo.push_back(i);
    const bool severalRanges = (journal ? journalled.size() : ranges.size()) > 1;
    summary.jobs = static_cast<unsigned>(toDo.size());
    std::vector<std::unique_ptr<Job>> jobs;
    for (const std::size_t i : toDo) {
        auto job = std::make_unique<Job>();
        job->range = journal ? journalled[i].range : ranges[i];
        job->journalRange = i;
        if (journal)
            job->doneBefore = journalled[i].lastKey;
        if (jobs.empty()) {
            job->connection = std::move(first);
        } else {
            job->connection = std::make_unique<data::Connection>();
            configure(*job->connection, request, password);
        }
        jobs.push_back(std::move(job));
    }

    // SQL Server's HASHBYTES takes at most 8,000 bytes before 2016 (version 13): a guard there
    // would refuse every longer source, and one on a part of it would let a change past that part
    // through unseen. The rows go by key alone, and the run says so.
    bool guard = request.guard && !request.dryRun && !request.verify;
    // Written in place, a row's source is what the run wrote: a row sent again within its batch (to
    // learn which rows matched) would no longer hold the source read, so the rows go by key.
    if (guard && run::sameColumn(request.source, request.target)) {
        guard = false;
        if (!request.quiet)
            err << "With the target the source column, the rows are written by their key alone, as "
                   "with --no-guard."
                << std::endl;
    }
    if (guard && source && !run::hashable(*source)) {
        guard = false;
        if (!request.quiet)
            err << "The source column is of type " << source->typeName
                << ", which the server cannot hash: the rows are written by their key alone, as "
                   "with --no-guard. Run the conversion while nothing changes the table."
                << std::endl;
    }
    if (guard && serverVersion > 0 && serverVersion < 13) {
        guard = false;
        if (!request.quiet)
            err << "The server is older than SQL Server 2016 (version " << serverVersion
                << "), whose HASHBYTES takes at most 8,000 bytes: the rows are written by their "
                   "key alone, as with --no-guard, so a row that another session gives the key of "
                   "a row already read gets that row's bytes. Run the conversion while nothing "
                   "changes the table."
                << std::endl;
    }
    if (!request.dryRun && !request.verify)
        summary.guard = guard;

    run::BatchedRunOptions options;
    options.guard = guard;
    options.batch = request.batch;
    options.setBased = request.setBased;
    // The batch's buffers hold at most 64 MB: with very large batches, fewer bytes per row go in
    // them, and a longer value goes on its own.
    options.width = std::clamp<std::size_t>((std::size_t{64} << 20) / request.batch, 512, 8000);
    options.dryRun = request.dryRun;
    options.target = target;
    options.ordered = journal.has_value();
    std::atomic<bool> stopAll{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = jobs.size();
    std::vector<std::thread> threads;
    for (auto& job : jobs) {
        threads.emplace_back([&, j = job.get()] {
            JobProgress progress(*j, interrupts, stopAll, losses ? &*losses : nullptr, &differences,
                                 severalRanges ? std::optional<run::KeyRange>(j->range)
                                               : std::nullopt,
                                 journal ? &*journal : nullptr);
            run::BatchedRunOptions own = options;
            own.range = JournalRange{j->range, j->doneBefore}.rest();
            bool connected = false;
            try {
                j->connection->connect();
                connected = true;
                if (request.verify)
                    run::verifyRows(*j->connection, names, codePage, j->range, progress, j->report,
                                    j->verified);
                else {
                    run::convertInBatches(*j->connection, names, codePage, own, progress,
                                          j->report);
                    if (journal && !j->report.stopped && j->report.failures.empty())
                        journal->finish(j->journalRange);
                }
            } catch (const data::DataError& e) {
                // A read cancelled after the first interrupt is how that interrupt stopped it.
                if (interrupts.count() >= 2)
                    j->error = "The statement waiting on the server was cancelled by a second "
                               "interrupt";
                else if (interrupts.count() == 0 || e.sqlState() != "HY008")
                    j->error = e.what();
                j->errorStep = !connected ? std::string("Connecting to the server failed")
                                          : stepOf(j->report, table);
                j->errorState = e.sqlState();
            } catch (const std::exception& e) {
                j->error = e.what();
                j->errorStep = !connected ? std::string("Connecting to the server failed")
                                          : stepOf(j->report, table);
            } catch (...) {
                j->error = "An unexpected failure ended this part of the run";
                j->errorStep = stepOf(j->report, table);
            }
            j->connection->disconnect();
            // A failure in one range stops the others after their batch in progress.
            if (j->error || !j->report.failures.empty())
                stopAll = true;
            const std::lock_guard lock(mutex);
            --running;
            changed.notify_all();
        });
    }

    // The journal's last writes, before the summary tells what it holds.
    auto flushJournal = [&] {
        if (!journal)
            return;
        try {
            journal->flush();
        } catch (const std::exception& e) {
            summary.failures.push_back(
                {std::nullopt, "The journal does not hold the last batches", e.what()});
        }
    };

    // Progress at most ten times a second; a second interrupt cancels what waits on the server.
    ProgressDisplay display(err, errIsTerminal && !request.quiet);
    int interruptsSeen = 0;
    bool endedInTime = false;
    {
        std::unique_lock lock(mutex);
        endedInTime = watch(
            lock, changed, [&] { return running == 0; }, interrupts, 2,
            [&](int now) {
                if (now > interruptsSeen && interruptsSeen == 0 && !request.quiet) {
                    display.end();
                    err << "Stopping after the batch in progress; Ctrl+C again cancels it."
                        << std::endl;
                }
                interruptsSeen = now;
                // A read that waits (a lock) holds nothing to finish: the first interrupt cancels
                // it once it has waited a little.
                if (now >= 1)
                    data::cancelReadsInFlight(std::chrono::milliseconds(250));
                std::uint64_t read = 0;
                for (const auto& job : jobs)
                    read += job->read.load();
                display.draw(progressLine(read, summary.total, secondsSince(start)));
            });
    }
    if (!endedInTime) {
        // What the jobs have told so far, and the rows each still waits for.
        display.end();
        for (const auto& job : jobs) {
            summary.read += job->read.load();
            summary.nullSources += job->nullSources.load();
            summary.converted += job->converted.load();
            summary.written += job->written.load();
            const std::lock_guard lock(job->sendingMutex);
            if (job->sending.rows > 0)
                summary.inDoubt.push_back(
                    {job->sending.rows, job->sending.firstKey, job->sending.lastKey,
                     severalRanges ? std::optional<run::KeyRange>(job->range) : std::nullopt,
                     true});
        }
        summary.failures.push_back(
            {std::nullopt, "Stopping after a second interrupt",
             "The run did not end within 2 s of the second interrupt and was left unfinished; the "
             "rows counted are those the server reported written"});
        flushJournal();
        const int status = ended();
        std::_Exit(status);
    }
    for (auto& t : threads)
        t.join();
    display.end();
    flushJournal();

    for (const auto& r : journalled)
        if (r.done && severalRanges)
            summary.ranges.push_back({r.range, 0, 0, lastKeyOf(r.lastKey)});
    bool setRefusalTold = false;
    for (const auto& job : jobs) {
        const run::BatchedRunReport& r = job->report;
        summary.read += r.read;
        summary.nullSources += r.nullSources;
        summary.deleted += r.deleted;
        summary.converted += r.converted;
        summary.written += r.written;
        summary.units += r.units;
        summary.tooLong += r.tooLong;
        summary.fates += r.fates;
        summary.verified.equal += job->verified.equal;
        summary.verified.differing += job->verified.differing;
        const auto range = severalRanges ? std::optional<run::KeyRange>(job->range) : std::nullopt;
        const std::optional<data::RowKey> lastKey =
            r.lastConfirmed ? r.lastConfirmed : lastKeyOf(job->doneBefore);
        if (severalRanges)
            summary.ranges.push_back({job->range, r.read, r.written, lastKey});
        else
            summary.lastKey = lastKey;
        for (const auto& f : r.failures)
            summary.failures.push_back(
                {f.key,
                 (request.dryRun ? "The row with key " + f.key.shown() + " would be refused"
                                 : "Writing the row with key " + f.key.shown() + " failed"),
                 f.message, range, f.sqlState});
        for (const auto& key : r.unmatched)
            summary.unmatched.push_back({key, range});
        for (const auto& key : r.changed)
            summary.changed.push_back({key, range});
        if (r.inDoubt.rows > 0)
            summary.inDoubt.push_back({r.inDoubt.rows, r.inDoubt.firstKey, r.inDoubt.lastKey, range,
                                       interrupts.count() >= 2});
        // A row whose answer never came is in doubt, not refused.
        if (job->error)
            summary.failures.push_back({r.inDoubt.rows > 0 ? std::nullopt : r.writingKey,
                                        job->errorStep, *job->error + rolledBackWords(r.rolledBack),
                                        range, job->errorState});
        if (r.setRefused && !setRefusalTold && !request.quiet) {
            setRefusalTold = true;
            err << "The server refused the set-based UPDATE (" << *r.setRefused
                << "); the rows went one UPDATE a row, as with --write rows." << std::endl;
        }
    }
    if (journal && !request.quiet)
        for (const auto& line : lastKeyLines(summary))
            err << line << "\n";
    return ended();
}

} // namespace quillmark::cli
