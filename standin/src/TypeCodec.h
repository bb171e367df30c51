#pragma once

#include "Bytes.h"
#include "Value.h"

#include <string>

namespace standin {

// SQL_Latin1_General_CP1_CI_AS, the collation every character column of the stand-in has.
extern const std::string kCollation;

// TYPE_INFO of a result column (COLMETADATA, RETURNVALUE).
void writeTypeInfo(Writer& w, const ColumnType& type, bool nullable);
// A value as it follows TYPE_INFO in ROW and RETURNVALUE tokens.
void writeValue(Writer& w, const ColumnType& type, bool nullable, const Value& v);

// An RPC parameter's TYPE_INFO and value as the client sends them.
Typed readParamValue(Reader& r);

} // namespace standin
