#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace recomp {

struct CpuContext;
struct HostState;

// A translated guest function: the guest code that starts at one guest address.
using TranslatedFunction = void (*)(CpuContext&);

// Guest code that can be entered at several addresses.
using RegionFunction = void (*)(CpuContext&, uint32_t entry);

// A host function reached through an import thunk or a COM slot.
using HostHandler = void (*)(CpuContext&);

// Thunk n answers guest address 0xF0000000 + n. A thunk without a handler stops the game with
// its name when it is called.
struct ImportThunk {
    std::string name;
    HostHandler handler = nullptr;
};

inline constexpr uint32_t thunk_base = 0xF0000000;

struct FunctionTableEntry {
    uint32_t address;
    TranslatedFunction function;
};

// The per-release tables of the game profile, in the order the generator wrote them. A later entry
// with the same address replaces an earlier one.
using FunctionTable = std::span<const FunctionTableEntry>;

} // namespace recomp
