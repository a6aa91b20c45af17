#include "generated.h"

namespace velmar::generated {

// sha256 of "windows executable\n" and "dos executable\n".
char const windows_executable_sha256[65] =
    "82146b5f6367d15d16aafe9f0959b255ef8b130dfd83ff4bb23d4a83d3ce74ae";
char const dos_executable_sha256[65] =
    "37302afd0d156fbae6c9929948ae32811f168c2a43d4327a28a1092c0c118c20";

} // namespace velmar::generated
