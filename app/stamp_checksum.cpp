// Stamps a program file with the checksum of itself, after linking.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Crc32.h"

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
    const unsigned char marker[] = {'Q', 'M', 'S', 'T', 'A', 'M', 'P', '1'};
    std::size_t found = 0, at = 0;
    for (std::size_t i = 0; i + crashreport::stampSize <= data.size(); ++i)
        if (std::memcmp(data.data() + i, marker, sizeof marker) == 0) {
            ++found;
            at = i;
        }
    if (found != 1) {
        std::fprintf(stderr, "%s: expected one checksum stamp, found %zu\n", argv[1], found);
        return 1;
    }
    const std::uint32_t crc = crashreport::fileChecksum(data.data(), data.size(), at);
    for (int i = 0; i < 4; ++i)
        data[at + 8 + i] = static_cast<unsigned char>(crc >> (8 * i));
    std::memcpy(data.data() + at + 12, crashreport::stampedState, 4);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write\n", argv[1]);
        return 1;
    }
    return 0;
}
