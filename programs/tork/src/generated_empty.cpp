#include "generated.h"

// Stands in for the generated sources when the build has none: no translated functions, and
// digests that no file has (they aren't hexadecimal), so every game file reads as a different
// version and start-up says so.
namespace velmar::generated {

recomp::FunctionTable const windows_functions {};
recomp::FunctionTable const dos_functions {};

char const windows_executable_sha256[65] =
    "not-generated:this-build-has-no-translated-code-----------------";
char const dos_executable_sha256[65] =
    "not-generated:this-build-has-no-translated-code-----------------";

} // namespace velmar::generated
