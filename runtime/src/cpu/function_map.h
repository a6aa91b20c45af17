#pragma once

#include "cpu/types.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace recomp {

// The map from guest address to translated function. Every computed call, jump table, import
// call and return-target mismatch looks it up, so find() is the hot path.
class FunctionMap {
public:
    // A later insert of the same address replaces the earlier one.
    void insert(uint32_t address, TranslatedFunction function) { entries_[address] = function; }

    // nullptr when no function is registered at the address.
    TranslatedFunction find(uint32_t address) const {
        auto it = entries_.find(address);
        return it == entries_.end() ? nullptr : it->second;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    template <typename Visitor>
    void for_each(Visitor&& visit) const {
        for (auto& [address, function] : entries_)
            visit(address, function);
    }

private:
    std::unordered_map<uint32_t, TranslatedFunction> entries_;
};

} // namespace recomp
