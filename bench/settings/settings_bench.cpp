// Reading and writing the settings file: the program's own small file, and a 50 MB one.
#include "convert/CodePage.h"
#include "settings/IniFileStorage.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quillmark::convert::CodePage;
using quillmark::settings::IniFileStorage;

std::string smallFile() {
    return "[frmMain]\r\nFormVersion=0\r\nShowCmd=1\r\nFlags=0\r\nPixelsPerInch=96\r\n"
           "MinMaxPos(1920x1080)=-1,-1,-1,-1\r\nMinMaxPos=-1,-1,-1,-1\r\n"
           "NormPos(1920x1080)=700,300,1211,760\r\nNormPos=700,300,1211,760\r\n"
           "edtColKey_Text=Id\r\nedtColSource_Text=Body\r\nedtColTarget_Text=BodyAnsi\r\n"
           "edtDB_Text=Archive\r\nedtLogin_Text=sa\r\nedtServer_Text=sql01\r\nedtTable_Text="
           "Notes\r\n"
           "rbAuthSQL_Checked=FALSE\r\nrbAuthWin_Checked=TRUE\r\n\r\n";
}

std::string largeFile() {
    std::string bytes = "[frmMain]\r\n";
    for (int i = 0; bytes.size() < 50'000'000; ++i)
        bytes += "key" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
    return bytes;
}

// One start and end of the program's storage: read, one value set, written back.
void readSetWrite(benchmark::State& state, const std::string& content) {
    fs::path file =
        fs::temp_directory_path() / ("quillmark-bench-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(file, std::ios::binary) << content;
    const CodePage ansi = CodePage::load(1252);
    for (auto _ : state) {
        IniFileStorage storage(file, ansi);
        storage.table().set(u"frmMain", u"edtDB_Text", u"Archive");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            std::int64_t(content.size()));
    fs::remove(file);
}

void BM_SmallFile(benchmark::State& state) {
    readSetWrite(state, smallFile());
}
void BM_FiftyMegabytes(benchmark::State& state) {
    readSetWrite(state, largeFile());
}

BENCHMARK(BM_SmallFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
