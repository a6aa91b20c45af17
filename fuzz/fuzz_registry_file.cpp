// The registry file's parser over arbitrary bytes. Whatever it keeps must come back unchanged
// when the file is written out in its own format and read again.
#include "host/registry/registry_state.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, recomp::RegistryValue> values;
    recomp::parse_registry_text(text, values);
    std::string written = recomp::format_registry_text(values);
    std::map<std::string, recomp::RegistryValue> again;
    recomp::parse_registry_text(written, again);
    if (again != values)
        __builtin_trap();
    return 0;
}
