#include "RecordWriter.h"
#include "crashreport/record/CpuRegisters.h"
#include "crashreport/record/FatalHandlers.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

// Linux: the handler of the fatal signals writes the raw record and starts the box process.
// Everything it runs is async-signal-safe: system calls, stack buffers and data prepared at
// installation; no heap, no stdio, no locks.
namespace quillmark::crashreport::record {
namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};
constexpr std::size_t pathSize = 4096;
constexpr std::size_t maxFrames = 64;

char programPath[pathSize];
char recordPrefix[pathSize]; // "<folder>/crash-"
volatile sig_atomic_t terminating = 0;
// The thread writing the record; a fatal signal of another thread waits for it to end the process.
std::atomic<pid_t> handlingThread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr CauseName signalNames[] = {{SIGSEGV, "SIGSEGV (segmentation fault)"},
                                     {SIGABRT, "SIGABRT (abort)"},
                                     {SIGBUS, "SIGBUS (bus error)"},
                                     {SIGILL, "SIGILL (illegal instruction)"},
                                     {SIGFPE, "SIGFPE (floating-point error)"}};

// The frames from the failing one out, into `frames`; gives how many.
std::size_t unwind(ucontext_t* context, std::uintptr_t (&frames)[maxFrames]) {
    unw_cursor_t cursor;
#if defined(__x86_64__)
    if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(context),
                        UNW_INIT_SIGNAL_FRAME) != 0)
        return 0;
#else
    (void)context;
    unw_context_t own;
    if (unw_getcontext(&own) != 0 || unw_init_local(&cursor, &own) != 0)
        return 0;
#endif
    std::size_t count = 0;
    do {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        frames[count] = ip;
    } while (++count < maxFrames && unw_step(&cursor) > 0);
    return count;
}

void listThreads(Writer& out) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    alignas(8) char entries[4096];
    long n;
    while ((n = syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
        for (long at = 0; at < n;) {
            const char* name = entries + at + 19; // d_ino 8, d_off 8, d_reclen 2, d_type 1
            unsigned short length;
            std::memcpy(&length, entries + at + 16, sizeof length);
            at += length;
            if (name[0] < '0' || name[0] > '9')
                continue;
            char path[64] = "/proc/self/task/";
            std::size_t p = std::strlen(path);
            for (std::size_t i = 0; name[i] && p + 6 < sizeof path; ++i)
                path[p++] = name[i];
            std::memcpy(path + p, "/comm", 6);
            char comm[32] = {};
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                const ssize_t got = ::read(fd, comm, sizeof comm - 1);
                ::close(fd);
                for (ssize_t i = 0; i < got; ++i)
                    if (comm[i] == '\n')
                        comm[i] = 0;
            }
            out.text("thread ").text(name).text(" ").text(comm).text("\n");
        }
    }
    ::close(dir);
}

void listModules(Writer& out) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        out.raw(chunk, static_cast<std::size_t>(got));
    ::close(fd);
}

void writeToFile(void* target, const char* bytes, std::size_t size) {
    const int fd = *static_cast<int*>(target);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
}

void recordFailure(int fd, int signal, ucontext_t* context) {
    std::uint64_t registers[cpuRegisterCount] = {};
    readRegisters(*context, registers);
    std::uintptr_t frames[maxFrames];
    Fault fault;
    fault.cause = terminating ? "std::terminate"
                              : causeName(signalNames, static_cast<unsigned>(signal), "signal");
    fault.terminated = terminating;
    fault.processId = static_cast<std::uint64_t>(getpid());
    fault.threadId = static_cast<std::uint64_t>(syscall(SYS_gettid));
    fault.registers = registers;
    fault.frames = frames;
    fault.frameCount = unwind(context, frames);
#if defined(__x86_64__)
    fault.sp = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
    fault.pc = static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#endif
    writeRecord(fault, {writeToFile, &fd, listThreads, listModules});
}

// Keeps the exception's class and text for the report, then ends as an abort.
void onTerminate() {
    rememberTerminateCause();
    terminating = 1;
    std::abort();
}

void startBoxProcess(const char* recordPath) {
    const pid_t child = _Fork();
    if (child != 0)
        return; // the crashed process does not wait: the box stands on its own
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    char argument[sizeof boxProcessArgument];
    std::memcpy(argument, boxProcessArgument, sizeof boxProcessArgument);
    char* const argv[] = {programPath, argument, const_cast<char*>(recordPath), nullptr};
    execve(programPath, argv, environ);
    _exit(127);
}

void writeRecordAndStartBox(int signal, void* context) {
    char recordPath[pathSize + 32];
    std::size_t p = 0;
    for (; recordPrefix[p]; ++p)
        recordPath[p] = recordPrefix[p];
    char digits[20];
    int n = 0;
    for (auto pid = static_cast<unsigned long>(getpid()); pid || !n; pid /= 10)
        digits[n++] = static_cast<char>('0' + pid % 10);
    while (n)
        recordPath[p++] = digits[--n];
    std::memcpy(recordPath + p, ".raw", 5);

    const int fd = ::open(recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        recordFailure(fd, signal, static_cast<ucontext_t*>(context));
        ::close(fd);
        startBoxProcess(recordPath);
    }
}

// The other fatal signals stay blocked on this thread while it runs (see installFatalHandlers), so
// a second one cannot end the process halfway through the record.
void onFatalSignal(int signal, siginfo_t*, void* context) {
    const auto self = static_cast<pid_t>(syscall(SYS_gettid));
    pid_t owner = 0;
    if (handlingThread.compare_exchange_strong(owner, self)) {
        writeRecordAndStartBox(signal, context);
    } else if (owner != self) {
        // Another thread is writing the record and ends the process when done; wait for it, but
        // not for ever should it hang.
        for (int i = 0; i < 100; ++i) {
            timespec tenth{0, 100'000'000};
            nanosleep(&tenth, nullptr);
        }
    }
    // Die of the same signal, as if we had never caught it: the default action, unblocked.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

} // namespace

void installFatalHandlers(const std::filesystem::path& programFile,
                          const std::filesystem::path& recordFolder) {
    // No core file of this process, whatever the core limit: it would hold the typed password,
    // which our own report blanks. Not dumpable rather than a core limit of 0 set before the
    // handler re-raises, because that also covers the signals we do not catch (SIGQUIT, SIGSYS,
    // SIGXCPU...) and a core pattern that pipes to a collector, for which the kernel ignores the
    // limit; it also keeps other processes of the user from attaching to this one.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        throw std::runtime_error(
            std::string("The program could not keep its memory out of core files: ") +
            std::strerror(errno));
    copyText(programPath, sizeof programPath, programFile.c_str());
    copyText(recordPrefix, sizeof recordPrefix - 8, (recordFolder.native() + "/crash-").c_str());

    // A stack of its own, so that a stack overflow can still be reported.
    constexpr std::size_t altSize = 256 * 1024;
    if (void* alt =
            mmap(nullptr, altSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        alt != MAP_FAILED) {
        stack_t stack{};
        stack.ss_sp = alt;
        stack.ss_size = altSize;
        sigaltstack(&stack, nullptr);
    }
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : fatalSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : fatalSignals)
        sigaction(signal, &action, nullptr);
    std::set_terminate(onTerminate);
}

} // namespace quillmark::crashreport::record
