#pragma once

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define CRASHREPORT_HAVE_CXXABI 1
#endif

// The type of the exception being handled and its readable name, on every compiler.
namespace quillmark::crashreport::record {

// Only inside a catch block; null if it can't be told.
inline const std::type_info* currentExceptionType() {
#ifdef CRASHREPORT_HAVE_CXXABI
    return abi::__cxa_current_exception_type();
#else
    try {
        throw;
    } catch (const std::exception& e) {
        return &typeid(e);
    } catch (...) {
        return nullptr;
    }
#endif
}

#ifdef CRASHREPORT_HAVE_CXXABI
// A mangled name of a type or function made readable; as it stands where it cannot be.
inline std::string demangled(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}
#endif

inline std::string readableName(const std::type_info& type) {
#ifdef CRASHREPORT_HAVE_CXXABI
    return demangled(type.name());
#else
    return type.name(); // already readable ("class std::runtime_error")
#endif
}

} // namespace quillmark::crashreport::record
