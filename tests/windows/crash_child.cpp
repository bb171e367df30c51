// Fails as its first argument says, with the crash handler installed and its record going to the
// folder given second. Started by that handler as the box process, it leaves a note beside the
// record saying which record it was given.
#include "crashreport/record/FatalHandlers.h"
#include "crashreport/record/SecretBytes.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

namespace {

volatile int* volatile nowhere = nullptr;

__attribute__((noinline)) void writeThroughNull() {
    *nowhere = 42;
}

// The password lies in this frame's bytes when it fails, so the stack dump would show it.
__attribute__((noinline)) void failWithPasswordOnTheStack(const char* password) {
    volatile char copy[32] = {};
    for (int i = 0; password[i] && i < 31; ++i)
        copy[i] = password[i];
    *nowhere = copy[0];
}

__attribute__((noinline)) void throwUncaught() {
    throw std::runtime_error("nobody catches this");
}

} // namespace

int main() {
    namespace record = quillmark::crashreport::record;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3)
        return 2;
    const std::wstring how = argv[1];
    const std::wstring box(record::boxProcessArgument,
                           record::boxProcessArgument + std::strlen(record::boxProcessArgument));
    if (how == box) {
        const std::filesystem::path note = std::filesystem::path(argv[2]) += L".box";
        std::ofstream(std::filesystem::path(note) += L".part", std::ios::binary)
            << reinterpret_cast<const char*>(std::filesystem::path(argv[2]).u8string().c_str());
        std::filesystem::rename(std::filesystem::path(note) += L".part", note);
        return 0;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    record::installFatalHandlers(self, argv[2]);
    if (how == L"access-violation") {
        writeThroughNull();
    } else if (how == L"password") {
        const char password[] = "Zq8-hunter-Secret";
        const std::string_view secrets[] = {password};
        record::keepSecrets(secrets);
        failWithPasswordOnTheStack(password);
    } else if (how == L"terminate") {
        []() noexcept { throwUncaught(); }();
    } else if (how == L"abort") {
        std::abort();
    }
    return 3;
}
