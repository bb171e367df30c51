// Stamps a program file with the checksum of itself, after linking.
#include "ProgramStamp.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PROGRAM-FILE\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> data;
    {
        std::ifstream in(argv[1], std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
        if (!in && !in.eof()) {
            std::fprintf(stderr, "%s: cannot read\n", argv[1]);
            return 1;
        }
    }
    const auto marker = quillmark::crashreport::stampMarker();
    std::size_t found = 0, at = 0;
    for (std::size_t i = 0; i + quillmark::crashreport::stampSize <= data.size(); ++i)
        if (std::memcmp(data.data() + i, marker.data(), marker.size()) == 0) {
            ++found;
            at = i;
        }
    if (found != 1) {
        std::fprintf(stderr, "%s: expected one checksum stamp, found %zu\n", argv[1], found);
        return 1;
    }
    const std::uint32_t crc = quillmark::crashreport::fileChecksum(data.data(), data.size(), at);
    quillmark::crashreport::writeStamp(data.data() + at, crc);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
