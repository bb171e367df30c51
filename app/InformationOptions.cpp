#include "InformationOptions.h"

#include <string_view>

namespace quillmark::app {

bool answerInformationOption(int argc, char** argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out << "Usage: quillmark [OPTION]...\n"
                   "Opens the Quillmark window. For every row of a SQL Server table it reads a "
                   "key\n"
                   "column and a UTF-16 source column, and writes the text, one byte of the\n"
                   "system's ANSI code page per code unit, into a target column of the same row.\n"
                   "\n"
                   "What is typed in the window (never the password) is kept between starts in\n"
                   "quillmark.txt, in $XDG_CONFIG_HOME or ~/.config.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help     print this help and exit\n"
                   "      --version  print the version and exit\n"
                   "Qt's own options, such as -platform NAME, are taken as Qt takes them.\n"
                   "\n"
                   "quillmark-run does the same conversion from a terminal, without a window.\n";
            return true;
        }
        if (arg == "--version") {
            out << "quillmark " QUILLMARK_VERSION "\n";
            return true;
        }
    }
    return false;
}

} // namespace quillmark::app
