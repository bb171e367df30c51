#include "HashBytes.h"

#include "SqlError.h"
#include "Text.h"

#include <gnutls/crypto.h>
#include <optional>
#include <stdexcept>

namespace standin {

namespace {

std::optional<gnutls_digest_algorithm_t> digestNamed(const std::u16string& name) {
    const struct {
        const char16_t* name;
        gnutls_digest_algorithm_t digest;
    } known[] = {{u"MD5", GNUTLS_DIG_MD5},
                 {u"SHA", GNUTLS_DIG_SHA1},
                 {u"SHA1", GNUTLS_DIG_SHA1},
                 {u"SHA2_256", GNUTLS_DIG_SHA256},
                 {u"SHA2_512", GNUTLS_DIG_SHA512}};
    for (const auto& k : known)
        if (equalsNoCase(name, k.name))
            return k.digest;
    return std::nullopt;
}

} // namespace

Typed hashBytes(const Typed& algorithm, const Typed& input) {
    const ColumnType result{SqlType::VarBinary, 8000};
    const SqlType t = input.type.type;
    // As on SQL Server: varchar, nvarchar and varbinary, not the old large-object types.
    if ((!isCharacter(t) && !isBinary(t)) || isLob(t))
        throw SqlError(8116, 1, 16,
                       u"Argument data type " + toUtf16(typeName(input.type)) +
                           u" is invalid for argument 2 of hashbytes function.");
    if (algorithm.value.null || input.value.null || !isCharacter(algorithm.type.type))
        return {result, Value::makeNull()};
    const std::u16string name = isUnicode(algorithm.type.type)
                                    ? fromUtf16Bytes(algorithm.value.data())
                                    : widenBytes(algorithm.value.data());
    const auto digest = digestNamed(name);
    if (!digest)
        return {result, Value::makeNull()};
    std::string out(gnutls_hash_get_len(*digest), '\0');
    const std::string& data = input.value.data();
    if (gnutls_hash_fast(*digest, data.data(), data.size(), out.data()) != 0)
        throw std::runtime_error("HASHBYTES: the digest failed");
    return {result, Value::makeBytes(std::move(out))};
}

} // namespace standin
