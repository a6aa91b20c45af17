/*
 * Gives the import slots of the loaded modules their addresses. An import is looked up in the
 * exports of the loaded modules first, and gets a host thunk when that fails. The thunks collect
 * in the context, where the missing-import report later picks out those without a handler, so
 * binding has to come first.
 */
#include "loader/binding.h"

#include "cpu/memory.h"
#include "sys/host_files.h"
#include "sys/platform.h"

#include <fmt/format.h>
#include <optional>
#include <string>
#include <unordered_map>

namespace recomp {

namespace {

// The "#" keeps ordinals apart from names: ordinal 12 of a.dll gives "a.dll!#12".
std::string import_key(GuestImport const& import)
{
    if (import.name)
        return fmt::format("{}!{}", import.dll, *import.name);
    return fmt::format("{}!#{}", import.dll, import.ordinal);
}

std::optional<uint32_t> exported_address(std::span<LoadedModule const> modules,
                                         GuestImport const& import)
{
    // Only the first module of the name is searched.
    for (auto const& module : modules) {
        if (module.name != import.dll)
            continue;
        for (auto const& exported : module.image.exports) {
            if (import.name ? exported.name == import.name : exported.ordinal == import.ordinal)
                return exported.address;
        }
        // The module was found but lacks the export, so the import falls through to a thunk.
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void bind_imports(CpuContext& context, std::span<LoadedModule const> modules,
                  ImportResolver resolver)
{
    std::unordered_map<std::string, uint32_t> thunks_by_key;
    for (auto const& module : modules) {
        for (auto const& import : module.image.imports) {
            auto value = exported_address(modules, import);
            if (!value) {
                auto key = import_key(import);
                // A function imported by several modules shares one thunk, and the resolver is
                // asked once per key.
                if (auto known = thunks_by_key.find(key); known != thunks_by_key.end()) {
                    value = known->second;
                } else {
                    auto function = import.name ? *import.name : fmt::format("#{}", import.ordinal);
                    auto address = add_import_thunk(context, key, resolver(import.dll, function));
                    thunks_by_key.emplace(std::move(key), address);
                    value = address;
                }
            }
            write_u32(context, import.slot, *value);
        }
    }
}

void write_missing_imports(CpuContext const& context)
{
    auto path = sys::get_environment("RECOMP_IMPORTS");
    if (!path || !sys::is_valid_utf8(*path))
        return;
    std::string text;
    bool first = true;
    for (auto const& thunk : context.imports) {
        if (thunk.handler)
            continue;
        // The separator goes before each name but the first, which leaves no line feed at the end.
        if (!first)
            text += '\n';
        text += thunk.name;
        first = false;
    }
    auto bytes = std::span(reinterpret_cast<uint8_t const*>(text.data()), text.size());
    auto opened = sys::HostFile::open(sys::host_name_from_utf8(*path), sys::Access::ReadWrite,
                                      sys::Creation::CreateAlways);
    auto* file = std::get_if<sys::HostFile>(&opened);
    if (!file)
        return;
    // A write may take just part of the bytes, so the rest is tried again. A count of zero ends
    // the loop, which would otherwise never finish.
    while (!bytes.empty()) {
        auto written = file->write(bytes);
        auto* count = std::get_if<std::size_t>(&written);
        if (!count || *count == 0)
            return;
        bytes = bytes.subspan(*count);
    }
}

} // namespace recomp
