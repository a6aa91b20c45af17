#pragma once

#include "cpu/types.h"
#include "loader/profile.h"
#include "mods/overrides/overrides.h"

#include <cstdint>

// What the profile takes from the generated sources (the folder given with
// RECOMP_GENERATED_DIR), and what it gives them. The generated files include this header and
// define each of the values below once; without a generated folder, generated_empty.cpp defines
// them empty.
namespace velmar::generated {

// The translated functions of each release, in the order the generator wrote them.
extern recomp::FunctionTable const windows_functions;
extern recomp::FunctionTable const dos_functions;

// The SHA-256 of the executable each table was made from: 64 lowercase hexadecimal digits.
extern char const windows_executable_sha256[65];
extern char const dos_executable_sha256[65];

// The function that a call or jump to the guest function at Address runs when generated code
// knows its target: the override registered at Address, else the translation given. Generated
// code reaches every such target through this, whatever the address, so that an override takes
// the translation's place on direct calls as it does in the function map; the choice is made at
// compile time and costs nothing. The translation stays in its table, where the override that
// wraps it finds it (replaced_function).
template <uint32_t Address>
constexpr recomp::TranslatedFunction direct_callee(recomp::TranslatedFunction translation) {
    constexpr recomp::TranslatedFunction replacement = recomp::override_at(Address);
    return replacement ? replacement : translation;
}

} // namespace velmar::generated
