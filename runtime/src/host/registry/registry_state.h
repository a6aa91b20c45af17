#pragma once

#include "loader/profile.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace recomp {

struct RegistryValue {
    uint32_t type = 0;
    std::vector<uint8_t> data;

    bool operator==(const RegistryValue&) const = default;
};

// RegistryDefault, the values the game profile seeds the registry with, is the profile's own.

// Registry keys, values and open-key handles: a flat map from full value names
// ("key\path\name", lower case, UTF-8) to typed bytes, mirrored to a text file in the game
// folder. Empty until the game start loads the registry file.
struct RegistryState {
    // Keys RegCreateKeyExA made during this run, in creation order, without duplicates.
    std::vector<std::string> created_keys;
    std::filesystem::path file_path;
    std::unordered_map<uint32_t, std::string> open_keys;
    // Ordered by the names' bytes, which is also the order of the file's lines.
    std::map<std::string, RegistryValue> values;
};

inline constexpr std::string_view registry_file_name = "recomp-registry.txt";

// Seeds the registry from the defaults and the registry file of the game folder. Writes nothing.
RegistryState load_registry(const std::filesystem::path& game_folder,
                            std::span<const RegistryDefault> defaults);

// Lower case of UTF-8 text as the registry compares names: ASCII and the Latin-1 capitals.
std::string registry_lower(std::string_view text);

// An unsigned decimal number that fits in 32 bits, with an optional leading "+".
std::optional<uint32_t> parse_registry_number(std::string_view text);

// The value a profile default stands for.
RegistryValue registry_default_value(std::string_view text);

// Reads the registry file's text into the values; malformed lines are passed over. Text that is
// not valid UTF-8 is ignored whole.
void parse_registry_text(std::string_view text, std::map<std::string, RegistryValue>& values);

// The file's text: one "name=type:hex" line per value, in map order.
std::string format_registry_text(const std::map<std::string, RegistryValue>& values);

// Rewrites the registry file from the values, atomically. False when the write failed; the file
// then keeps its previous content.
bool save_registry(const RegistryState& registry);

// Key and value names as the guest functions form them.
std::string registry_key_path(const RegistryState& registry, uint32_t parent,
                              std::string_view subkey);
std::string registry_value_name(const RegistryState& registry, uint32_t key, std::string_view name);
bool registry_key_exists(const RegistryState& registry, std::string_view path);

} // namespace recomp
