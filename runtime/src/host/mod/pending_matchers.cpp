#include "host/mod/imports.h"

// Name tables whose modules aren't built yet: they offer no names. Each goes when its module
// brings its own.
namespace recomp {

HostHandler match_kernel32_import(std::string_view) {
    return nullptr;
}
HostHandler match_advapi32_import(std::string_view) {
    return nullptr;
}
HostHandler match_winmm_import(std::string_view) {
    return nullptr;
}
HostHandler match_msvfw32_import(std::string_view) {
    return nullptr;
}
HostHandler match_comctl32_import(std::string_view) {
    return nullptr;
}
HostHandler match_dplayx_import(std::string_view) {
    return nullptr;
}
HostHandler match_audio_dll_import(std::string_view) {
    return nullptr;
}

} // namespace recomp
