// SDL3 reads environment variables from a copy of the environment that it takes on first use, so
// a variable set after that is never seen. The stand-in takes the same copy and reads its own
// variables and hints from it.

#include "standin.h"

#include <cstring>
#include <map>
#include <mutex>

extern char** environ;

namespace standin {

namespace {

struct Environment {
    std::once_flag taken;
    std::map<std::string, std::string, std::less<>> variables;

    // Hints that the stand-in reads itself rather than handing them to SDL2.
    std::mutex hints_mutex;
    std::map<std::string, std::string, std::less<>> hints;
};

Environment& state() {
    static Environment environment;
    std::call_once(environment.taken, [&] {
        for (char** entry = environ; entry && *entry; ++entry) {
            char const* equals = std::strchr(*entry, '=');
            if (!equals || equals == *entry)
                continue;
            environment.variables.emplace(
                std::string(*entry, static_cast<std::size_t>(equals - *entry)),
                std::string(equals + 1));
        }
    });
    return environment;
}

} // namespace

void take_environment_copy() {
    state();
}

std::optional<std::string> environment_value(std::string_view name) {
    auto const& variables = state().variables;
    auto found = variables.find(name);
    if (found == variables.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> environment_entries() {
    std::vector<std::string> entries;
    for (auto const& [name, value] : state().variables)
        entries.push_back(name + "=" + value);
    return entries;
}

bool set_own_hint(std::string_view name, char const* value) {
    auto& environment = state();
    std::lock_guard lock(environment.hints_mutex);
    if (value)
        environment.hints.insert_or_assign(std::string(name), value);
    else
        environment.hints.erase(std::string(name));
    return true;
}

std::optional<std::string> own_hint(std::string_view name) {
    if (auto value = environment_value(name))
        return value;
    auto& environment = state();
    std::lock_guard lock(environment.hints_mutex);
    auto found = environment.hints.find(name);
    if (found == environment.hints.end())
        return std::nullopt;
    return found->second;
}

} // namespace standin
