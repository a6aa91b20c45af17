#pragma once

#include "cpu/types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace recomp {

// The map from guest address to translated function. Every computed call, jump table, import
// call and return-target mismatch looks it up, so find() is the hot path: a three-level table
// (1 MiB, 1 KiB, then single addresses) whose unused parts all point at one shared empty node, so
// that a lookup is three dependent loads and no branch. About 10,400 functions over two images
// touch a few hundred leaves of 8 KiB.
class FunctionMap {
public:
    FunctionMap() { m_top.fill(&empty_middle()); }
    FunctionMap(const FunctionMap&) = delete;
    FunctionMap& operator=(const FunctionMap&) = delete;
    FunctionMap(FunctionMap&& other) noexcept { take(other); }
    FunctionMap& operator=(FunctionMap&& other) noexcept {
        if (this != &other)
            take(other);
        return *this;
    }

    // A later insert of the same address replaces the earlier one.
    void insert(uint32_t address, TranslatedFunction function) {
        Middle*& middle = m_top[address >> top_shift];
        if (middle == &empty_middle()) {
            m_middles.push_back(std::make_unique<Middle>(empty_middle()));
            middle = m_middles.back().get();
        }
        Leaf*& leaf = (*middle)[(address >> leaf_bits) & middle_mask];
        if (leaf == &empty_leaf()) {
            m_leaves.push_back(std::make_unique<Leaf>());
            leaf = m_leaves.back().get();
        }
        TranslatedFunction& slot = (*leaf)[address & leaf_mask];
        if (!slot && function)
            ++m_size;
        else if (slot && !function)
            --m_size;
        slot = function;
    }

    // nullptr when no function is registered at the address.
    TranslatedFunction find(uint32_t address) const {
        return (*(*m_top[address >> top_shift])[(address >> leaf_bits) & middle_mask])[address &
                                                                                       leaf_mask];
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // In ascending address order.
    template <typename Visitor>
    void for_each(Visitor&& visit) const {
        for (uint32_t top = 0; top < top_count; ++top) {
            const Middle& middle = *m_top[top];
            if (&middle == &empty_middle())
                continue;
            for (uint32_t mid = 0; mid <= middle_mask; ++mid) {
                const Leaf& leaf = *middle[mid];
                if (&leaf == &empty_leaf())
                    continue;
                for (uint32_t low = 0; low <= leaf_mask; ++low) {
                    if (leaf[low])
                        visit((top << top_shift) | (mid << leaf_bits) | low, leaf[low]);
                }
            }
        }
    }

private:
    static constexpr uint32_t leaf_bits = 10;
    static constexpr uint32_t middle_bits = 10;
    static constexpr uint32_t top_shift = leaf_bits + middle_bits;
    static constexpr uint32_t top_count = 1u << (32 - top_shift);
    static constexpr uint32_t leaf_mask = (1u << leaf_bits) - 1;
    static constexpr uint32_t middle_mask = (1u << middle_bits) - 1;

    using Leaf = std::array<TranslatedFunction, 1u << leaf_bits>;
    using Middle = std::array<Leaf*, 1u << middle_bits>;

    static Leaf& empty_leaf() {
        static Leaf leaf{};
        return leaf;
    }

    static Middle& empty_middle() {
        static Middle middle = [] {
            Middle nodes;
            nodes.fill(&empty_leaf());
            return nodes;
        }();
        return middle;
    }

    void take(FunctionMap& other) {
        // The nodes are heap-owned, so the pointers stay valid when the owners move.
        m_top = other.m_top;
        m_middles = std::move(other.m_middles);
        m_leaves = std::move(other.m_leaves);
        m_size = other.m_size;
        other.m_top.fill(&empty_middle());
        other.m_middles.clear();
        other.m_leaves.clear();
        other.m_size = 0;
    }

    std::array<Middle*, top_count> m_top;
    std::vector<std::unique_ptr<Middle>> m_middles;
    std::vector<std::unique_ptr<Leaf>> m_leaves;
    std::size_t m_size = 0;
};

} // namespace recomp
