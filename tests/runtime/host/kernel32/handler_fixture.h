#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "host/mod/imports.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace recomp::testing {

// A game folder in a fresh temporary folder, a HostState over it and a context over the
// process's guest memory, with helpers that call handlers the way guest code does.
class HandlerTest : public ::testing::Test {
protected:
    static constexpr uint32_t stack_top = 0x00F00000;
    static constexpr uint32_t return_address = 0x0040CAFE;
    static constexpr uint32_t scratch = 0x00100000;

    void SetUp() override {
        // A prepared game folder (the strace run) is used as it is and left in place.
        if (const char* given = std::getenv("RECOMP_TEST_GAME_FOLDER")) {
            game = given;
            root = game.parent_path();
            prepared = true;
            for (const auto& entry : std::filesystem::directory_iterator(game))
                std::filesystem::remove_all(entry.path());
        } else {
            char pattern[] = "/tmp/kernel32-test-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            root = pattern;
            game = root / "game";
            std::filesystem::create_directories(game);
        }
        host = new_host_state(game);
        context.memory = sys::reserve_guest_memory();
        context.host = &host;
        fill_guest(context, scratch, 0, 0x20000);
        fill_guest(context, stack_top - 0x1000, 0, 0x1000);
    }

    void TearDown() override {
        host.handles.clear();
        if (!prepared)
            std::filesystem::remove_all(root);
    }

    HostHandler handler(std::string_view dll, std::string_view name) {
        HostHandler found = resolve_import(dll, name);
        EXPECT_NE(found, nullptr) << dll << "!" << name;
        return found;
    }

    // Calls the handler as a guest CALL with these stack arguments; answers EAX and keeps the
    // stack movement in esp_rise.
    uint32_t call(HostHandler function, std::initializer_list<uint32_t> args) {
        uint32_t esp = stack_top - 4 * static_cast<uint32_t>(args.size() + 1);
        context.esp = esp;
        write_u32(context, esp, return_address);
        uint32_t at = esp + 4;
        for (uint32_t arg : args) {
            write_u32(context, at, arg);
            at += 4;
        }
        context.return_target = 0;
        function(context);
        EXPECT_EQ(context.return_target, return_address);
        esp_rise = context.esp - esp;
        return context.eax;
    }

    uint32_t k32(std::string_view name, std::initializer_list<uint32_t> args) {
        HostHandler function = handler("kernel32.dll", name);
        return function ? call(function, args) : 0xDEADBEEF;
    }

    // Puts the bytes and a NUL at the address; answers the address.
    uint32_t text(uint32_t address, std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            write_u8(context, address + static_cast<uint32_t>(i), static_cast<uint8_t>(bytes[i]));
        write_u8(context, address + static_cast<uint32_t>(bytes.size()), 0);
        return address;
    }

    std::string bytes_at(uint32_t address, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i)
            out += static_cast<char>(read_u8(context, address + static_cast<uint32_t>(i)));
        return out;
    }

    std::string string_at(uint32_t address) {
        std::string out;
        while (uint8_t byte = read_u8(context, address++))
            out += static_cast<char>(byte);
        return out;
    }

    static void write_file(const std::filesystem::path& path, std::string_view content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::filesystem::path root, game;
    HostState host;
    CpuContext context;
    uint32_t esp_rise = 0;
    bool prepared = false;
};

} // namespace recomp::testing
