#pragma once

// The host handler convention. A handler is entered as the guest's CALL left things: the return
// address at ESP, the 32-bit arguments at ESP + 4, ESP + 8, ... (first argument lowest). It puts
// its result in EAX, pops the return address into `return_target` and removes its arguments
// (stdcall) or leaves them to the caller (the C convention). Every handler goes through the
// helpers below, so no handler does its own ESP arithmetic.
//
// The adaptors turn a function that reads like its prototype into a handler:
//
//     uint32_t get_tick_count(CpuContext& context);
//     uint32_t close_handle(CpuContext& context, uint32_t handle);
//     ... { "CloseHandle", stdcall_handler<close_handle> } ...
//
// Each parameter after the context takes one stack word: uint32_t, int32_t, uint16_t, uint8_t,
// bool or float (its bits). A void function leaves EAX as it was.

#include "cpu/context.h"
#include "cpu/memory.h"
#include "cpu/types.h"

#include <bit>
#include <cstdint>
#include <source_location>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace recomp {

// Argument `index` (0 is the first) of the call being handled.
inline uint32_t handler_arg(CpuContext& context, uint32_t index) {
    return read_u32(context, context.esp + 4 + 4 * index);
}

// Leaves a stdcall handler that takes `arg_words` stack words, with EAX as it is.
inline void stdcall_return(CpuContext& context, uint32_t arg_words) {
    context.return_target = read_u32(context, context.esp);
    context.esp += 4 + 4 * arg_words;
}

// Leaves a stdcall handler with its result in EAX.
inline void stdcall_return(CpuContext& context, uint32_t arg_words, uint32_t result) {
    context.eax = result;
    stdcall_return(context, arg_words);
}

// Leaves a handler of the C convention: the arguments stay on the guest stack.
inline void cdecl_return(CpuContext& context) {
    context.return_target = read_u32(context, context.esp);
    context.esp += 4;
}

inline void cdecl_return(CpuContext& context, uint32_t result) {
    context.eax = result;
    cdecl_return(context);
}

// Stops the game at a service the runtime doesn't offer: "the runtime doesn't have {} yet".
[[noreturn]] void missing_service(std::string_view what,
                                  std::source_location where = std::source_location::current());

namespace handler_detail {

template <typename T>
T from_word(uint32_t word) {
    if constexpr (std::is_same_v<T, bool>)
        return word != 0;
    else if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<float>(word);
    else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "one stack word per argument");
        return static_cast<T>(word);
    }
}

template <typename Function>
struct Signature;

template <typename Result, typename... Args>
struct Signature<Result (*)(CpuContext&, Args...)> {
    using ResultType = Result;
    static constexpr uint32_t arg_words = sizeof...(Args);

    template <auto Fn, std::size_t... I>
    static Result call(CpuContext& context, std::index_sequence<I...>) {
        // Read every argument before the call: the handler may move ESP (call_guest).
        std::tuple<Args...> args{from_word<Args>(handler_arg(context, I))...};
        return Fn(context, std::get<I>(args)...);
    }
};

template <auto Fn, bool removes_arguments>
void adapt(CpuContext& context) {
    using Sig = Signature<decltype(Fn)>;
    using Result = typename Sig::ResultType;
    constexpr uint32_t words = removes_arguments ? Sig::arg_words : 0;
    auto indices = std::make_index_sequence<Sig::arg_words>{};
    if constexpr (std::is_void_v<Result>) {
        Sig::template call<Fn>(context, indices);
    } else {
        static_assert(std::is_integral_v<Result> && sizeof(Result) <= 4, "results go in EAX");
        context.eax = static_cast<uint32_t>(Sig::template call<Fn>(context, indices));
    }
    if constexpr (removes_arguments)
        stdcall_return(context, words);
    else
        cdecl_return(context);
}

} // namespace handler_detail

// A handler of the stdcall convention (Windows, COM and Glide functions) made from Fn.
template <auto Fn>
void stdcall_handler(CpuContext& context) {
    handler_detail::adapt<Fn, true>(context);
}

// A handler of the C convention made from Fn.
template <auto Fn>
void cdecl_handler(CpuContext& context) {
    handler_detail::adapt<Fn, false>(context);
}

} // namespace recomp
