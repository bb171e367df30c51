#pragma once

#include "Value.h"

namespace standin {

// HASHBYTES(algorithm, input): the digest of the input's bytes as stored (UTF-16LE for nvarchar),
// varbinary(8000); NULL for a NULL input or an algorithm SQL Server does not know. Text, ntext and
// image are refused, as SQL Server refuses them.
Typed hashBytes(const Typed& algorithm, const Typed& input);

} // namespace standin
