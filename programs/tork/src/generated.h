#pragma once

#include "cpu/types.h"
#include "loader/profile.h"

// What the profile takes from the generated sources (the folder given with
// RECOMP_GENERATED_DIR). The generated files include this header and define each of these once;
// without a generated folder, generated_empty.cpp defines them empty.
namespace velmar::generated {

// The translated functions of each release, in the order the generator wrote them.
extern recomp::FunctionTable const windows_functions;
extern recomp::FunctionTable const dos_functions;

// The SHA-256 of the executable each table was made from: 64 lowercase hexadecimal digits.
extern char const windows_executable_sha256[65];
extern char const dos_executable_sha256[65];

} // namespace velmar::generated
