/*
 * Gives the DirectDraw tests a guest CPU with its own memory, a host state on a fake clock, and a
 * way to call interface methods by name. A call looks up the method's offset and argument count in
 * tables read from a text file, lays out a stdcall frame in guest memory, dispatches through the
 * object's vtable and hands back eax. Created objects come back through one shared output word in
 * guest memory, so a caller must take that result before the next call. SetUp has to run before
 * any of the helpers, because they all work on the context it builds.
 */
#pragma once

#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/translated.h"
#include "host/ddraw/ddraw.h"
#include "host/mod/heap.h"
#include "host/mod/host_state.h"
#include "sys/guest_memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace recomp::testing {

// Nothing in SetUp puts this back, so the time carries over from one test to the next in the same
// process.
inline uint64_t ddraw_fake_now = 1'000'000'000;
inline uint64_t ddraw_clock() {
    return ddraw_fake_now;
}
inline void ddraw_sleep(uint64_t ns) {
    ddraw_fake_now += ns;
}

// What mingw-w64 declares: slot counts, method offsets and argument counts (the object counted),
// structure sizes and offsets, and constants.
struct DdrawOracle {
    // The count takes in the object itself, so the vector handed to call_slot is one shorter than
    // args.
    struct Method {
        uint32_t offset = 0;
        uint32_t args = 0;
    };
    std::map<std::string, uint32_t> slots;
    std::map<std::string, std::vector<std::pair<std::string, Method>>> methods;
    std::map<std::string, uint32_t> numbers; // "sizeof X", "offsetof X.f", "value NAME"

    // The file is parsed on the first call and the tables are shared from then on. Each line is
    // words split by blanks, with the kind first and the name second. If the file can't be opened
    // the tables stay empty and the lookups below fail.
    static const DdrawOracle& get() {
        static DdrawOracle oracle = [] {
            DdrawOracle read;
            std::ifstream in(DDRAW_ORACLE_FILE);
            std::string line;
            while (std::getline(in, line)) {
                std::istringstream words(line);
                std::string kind, name;
                words >> kind >> name;
                if (kind == "slots") {
                    words >> read.slots[name];
                } else if (kind == "method") {
                    std::string method;
                    Method m;
                    words >> method >> m.offset >> m.args;
                    // Appending keeps the methods in the order of the file.
                    read.methods[name].push_back({method, m});
                } else {
                    // The first two words are joined again to make the key, so a line "sizeof X
                    // 108" is found under "sizeof X".
                    words >> read.numbers[kind + " " + name];
                }
            }
            return read;
        }();
        return oracle;
    }

    // An unknown interface throws from at(). An unknown method records a failure but doesn't stop
    // the test, and the zero offset returned then selects the first slot.
    Method method(const std::string& interface_name, const std::string& name) const {
        for (const auto& [method_name, m] : methods.at(interface_name))
            if (method_name == name)
                return m;
        ADD_FAILURE() << "no " << interface_name << "::" << name;
        return {};
    }
    uint32_t number(const std::string& key) const {
        auto found = numbers.find(key);
        if (found == numbers.end()) {
            ADD_FAILURE() << "no " << key;
            return 0;
        }
        return found->second;
    }
};

// A HostState on a clock that moves only by the sleeps, and helpers that call the interfaces'
// slots the way compiled code does: through the object's vtable.
class DirectDrawTest : public ::testing::Test {
protected:
    static constexpr uint32_t stack_top = 0x00F00000;
    static constexpr uint32_t return_address = 0x0040CAFE;
    static constexpr uint32_t scratch = 0x00100000;
    static constexpr uint32_t out = 0x000FF000;

    // A fixture that overrides this must call it first. The output page ends at 0x00100000,
    // exactly where the scratch area begins, so a write past the page lands in scratch.
    void SetUp() override {
        host = std::make_unique<HostState>(
            new_host_state("game", HostClock{ddraw_clock, ddraw_sleep}));
        context = std::make_unique<CpuContext>();
        context->memory = sys::reserve_guest_memory();
        // The context keeps a bare pointer. The host member is declared before the context, so it
        // is destroyed after it.
        context->host = host.get();
        fill_guest(*context, scratch, 0, 0x20000);
        fill_guest(*context, out, 0, 0x1000);
        fill_guest(*context, stack_top - 0x1000, 0, 0x1000);
    }

    CpuContext& ctx() { return *context; }
    const DdrawOracle& oracle() const { return DdrawOracle::get(); }

    // Calls slot `offset` of the object's vtable with the stack arguments after the object.
    uint32_t call_slot(uint32_t object, uint32_t offset, std::vector<uint32_t> args) {
        args.insert(args.begin(), object);
        // Leaves room for the return address and all arguments, with the last one ending at
        // stack_top. An object and two arguments give 4 * 4 = 16 bytes.
        uint32_t esp = stack_top - 4 * static_cast<uint32_t>(args.size() + 1);
        ctx().esp = esp;
        write_u32(ctx(), esp, return_address);
        for (std::size_t i = 0; i < args.size(); ++i)
            write_u32(ctx(), esp + 4 + 4 * static_cast<uint32_t>(i), args[i]);
        // Cleared so that the value left by an earlier call can't satisfy the check after the
        // dispatch.
        ctx().return_target = 0;
        uint32_t vtable = read_u32(ctx(), object);
        dispatch(ctx(), read_u32(ctx(), vtable + offset));
        EXPECT_EQ(ctx().return_target, return_address);
        // The callee removes its own arguments, so this should be 4 plus 4 for each argument, the
        // object included. Tests compare it with the declared count.
        esp_rise = ctx().esp - esp;
        return ctx().eax;
    }

    uint32_t call(uint32_t object, const std::string& interface_name, const std::string& method,
                  std::vector<uint32_t> args) {
        return call_slot(object, oracle().method(interface_name, method).offset, std::move(args));
    }

    // A new IDirectDraw object through the export, as a game makes it.
    uint32_t direct_draw() {
        // Sixteen bytes hold the return address and three arguments, of which the middle one says
        // where the object's address goes.
        uint32_t esp = stack_top - 16;
        ctx().esp = esp;
        write_u32(ctx(), esp, return_address);
        write_u32(ctx(), esp + 4, 0);
        write_u32(ctx(), esp + 8, out);
        write_u32(ctx(), esp + 12, 0);
        DirectDrawCreate(ctx());
        EXPECT_EQ(ctx().esp - esp, 16u);
        EXPECT_EQ(ctx().eax, 0u);
        return read_u32(ctx(), out);
    }

    // CreateSurface with a description at `desc`.
    uint32_t surface(uint32_t dd, uint32_t flags, uint32_t width, uint32_t height, uint32_t caps,
                     uint32_t desc = scratch + 0x8000) {
        // Clearing first leaves every field that isn't written below at zero. The flags are the
        // caller's own: width and height are filled in whether or not the flags mention them.
        fill_guest(ctx(), desc, 0, 108);
        write_u32(ctx(), desc, 108);
        write_u32(ctx(), desc + 4, flags);
        write_u32(ctx(), desc + 8, height);
        write_u32(ctx(), desc + 12, width);
        write_u32(ctx(), desc + oracle().number("offsetof DDSURFACEDESC.ddsCaps"), caps);
        EXPECT_EQ(call(dd, "IDirectDraw", "CreateSurface", {desc, out, 0}), 0u);
        return read_u32(ctx(), out);
    }

    std::unique_ptr<HostState> host;
    std::unique_ptr<CpuContext> context;
    uint32_t esp_rise = 0;
};

} // namespace recomp::testing
