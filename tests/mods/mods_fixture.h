#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "loader/game_start.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace recomp::testing {

// A context over the process's guest memory with a HostState, and the function map built from
// rows the way the game start builds it, so that overrides find the translations they replace.
class OverrideTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        context.esp = 0x6FFFFF00;
    }

    void register_functions(std::initializer_list<FunctionTableEntry> rows) {
        std::vector<FunctionTableEntry> list(rows);
        context.functions = build_function_map(list);
    }

    HostState host = new_host_state(".");
    CpuContext context;
};

} // namespace recomp::testing
