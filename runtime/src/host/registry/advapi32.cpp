// The advapi32 registry functions over the registry store. No function reports a bad handle: a
// handle that is not open reads as the empty key path.
#include "host/registry/advapi32.h"

#include "cpu/memory.h"
#include "host/mod/guest_string.h"
#include "host/mod/handler.h"
#include "host/mod/host_state.h"
#include "host/registry/registry_state.h"

#include <algorithm>
#include <vector>

namespace recomp {

namespace {

constexpr uint32_t error_file_not_found = 2;
constexpr uint32_t error_invalid_parameter = 87;
constexpr uint32_t error_more_data = 234;
// Far above any setting a game stores, and small enough that the host copy never matters.
constexpr uint32_t largest_value = 1u << 20;

RegistryState& registry(CpuContext& context) {
    return context.host->registry;
}

void new_registry_handle(CpuContext& context, const std::string& path, uint32_t result) {
    uint32_t handle = take_handle(*context.host);
    registry(context).open_keys[handle] = path;
    write_u32(context, result, handle);
}

uint32_t reg_open_key_ex_a(CpuContext& context, uint32_t key, uint32_t subkey, uint32_t, uint32_t,
                           uint32_t result) {
    auto path = registry_key_path(registry(context), key, read_guest_string(context, subkey));
    if (!registry_key_exists(registry(context), path))
        return error_file_not_found;
    new_registry_handle(context, path, result);
    return 0;
}

uint32_t reg_create_key_ex_a(CpuContext& context, uint32_t key, uint32_t subkey, uint32_t, uint32_t,
                             uint32_t, uint32_t, uint32_t, uint32_t result, uint32_t disposition) {
    auto path = registry_key_path(registry(context), key, read_guest_string(context, subkey));
    uint32_t outcome = 2;
    if (!registry_key_exists(registry(context), path)) {
        registry(context).created_keys.push_back(path);
        outcome = 1;
    }
    if (disposition != 0)
        write_u32(context, disposition, outcome);
    new_registry_handle(context, path, result);
    return 0;
}

uint32_t reg_query_value_ex_a(CpuContext& context, uint32_t key, uint32_t value_name, uint32_t,
                              uint32_t type, uint32_t data, uint32_t size) {
    auto name = registry_value_name(registry(context), key, read_guest_string(context, value_name));
    auto found = registry(context).values.find(name);
    if (found == registry(context).values.end())
        return error_file_not_found;
    const auto& value = found->second;
    auto length = static_cast<uint32_t>(value.data.size());
    if (type != 0)
        write_u32(context, type, value.type);
    uint32_t capacity = 0;
    if (size != 0) {
        capacity = read_u32(context, size);
        write_u32(context, size, length);
    }
    if (data == 0)
        return 0;
    if (length > capacity)
        return error_more_data;
    copy_to_guest(context, data, value.data);
    return 0;
}

uint32_t reg_set_value_ex_a(CpuContext& context, uint32_t key, uint32_t value_name, uint32_t,
                            uint32_t type, uint32_t data, uint32_t size) {
    if (size > largest_value)
        return error_invalid_parameter;
    auto name = registry_value_name(registry(context), key, read_guest_string(context, value_name));
    // The range helper wraps inside the guest space; the host copy is as large as the data.
    std::vector<uint8_t> bytes(size);
    copy_from_guest(context, data, bytes);
    registry(context).values[name] = RegistryValue{type, std::move(bytes)};
    // A failed write keeps the value in memory and the previous file on the disk.
    save_registry(registry(context));
    return 0;
}

uint32_t reg_close_key(CpuContext& context, uint32_t key) {
    registry(context).open_keys.erase(key);
    return 0;
}

struct Entry {
    std::string_view name;
    HostHandler handler;
};

constexpr Entry table[] = {
    {"RegCloseKey", stdcall_handler<reg_close_key>},
    {"RegOpenKeyExA", stdcall_handler<reg_open_key_ex_a>},
    {"RegSetValueExA", stdcall_handler<reg_set_value_ex_a>},
    {"RegCreateKeyExA", stdcall_handler<reg_create_key_ex_a>},
    {"RegQueryValueExA", stdcall_handler<reg_query_value_ex_a>},
};

} // namespace

HostHandler match_advapi32_import(std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
