#include "crashreport/record/FatalHandlers.h"

namespace quillmark::crashreport::record {

// Other systems have no crash handler yet: a fatal failure ends the process unreported.
void installFatalHandlers(const std::filesystem::path&, const std::filesystem::path&) {}

} // namespace quillmark::crashreport::record
