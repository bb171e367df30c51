#include "ColumnCheck.h"

#include "CommandLine.h"

namespace quillmark::cli {

namespace {

std::string named(const std::u16string& column, const data::ColumnDescription& d) {
    return "\"" + systemBytes(column) + "\" (" + (d.typeName.empty() ? "?" : d.typeName) + ")";
}

} // namespace

run::TargetLimit checkColumns(const RunRequest& request, const run::RunColumns& columns,
                              std::ostream& err) {
    using Family = data::ColumnDescription::Family;
    const data::ColumnDescription& target = columns.target;
    const std::string table = shownTable(request);
    if (target.family != Family::Binary && target.family != Family::Character)
        throw BadRequest("The target column " + named(request.target, target) + " of table " +
                         table +
                         " is neither binary nor character, so it cannot hold the narrowed "
                         "bytes; name a varbinary, binary, varchar, char, nvarchar or nchar "
                         "column (or image, text, ntext).");
    if (run::sameColumn(request.source, request.target)) {
        const std::string both = named(request.target, target);
        const std::string utf16 =
            target.wide ? " The server will read the bytes written into it as UTF-16 text, two "
                          "bytes to a character."
                        : "";
        if (!request.inPlace)
            throw BadRequest("The target column " + both +
                             " is the source column: each row's "
                             "text would be replaced by its narrowed bytes." +
                             utf16 + " Give --in-place to do that, or name another target.");
        if (!utf16.empty())
            err << "quillmark-run: the target column " << both << " is the source column." << utf16
                << std::endl;
    }
    return {target.byteLimit(), named(request.target, target)};
}

} // namespace quillmark::cli
