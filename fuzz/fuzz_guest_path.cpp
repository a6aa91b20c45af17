// Guest file names onto host paths over arbitrary text. Whatever the name, the host path stays in
// the folder its drive may reach (the game folder; for a disc read also its parent or the disc
// folder) and holds no "." or ".." component. The first byte picks the setting; the rest is the
// name.
#include "host/kernel32/guest_paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Set once by LLVMFuzzerInitialize, which libFuzzer calls before the first input, and only read by
// the runs after that.
fs::path parent, game, disc;

bool stays_in(const fs::path& path, const fs::path& root) {
    const std::string& text = path.native();
    const std::string& top = root.native();
    if (text.compare(0, top.size(), top) != 0)
        return false;
    std::string_view rest = std::string_view(text).substr(top.size());
    if (rest.empty())
        return true;
    // A shared prefix is not enough: "/x/game2" begins with "/x/game" but is no part of it.
    if (rest.front() != '/')
        return false;
    // Each round starts at a slash: "/Save/a.txt" gives "Save", then "a.txt". A doubled or
    // trailing slash gives an empty piece and fails.
    while (!rest.empty()) {
        rest.remove_prefix(1);
        auto piece = rest.substr(0, rest.find('/'));
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        rest.remove_prefix(piece.size());
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz-guest-path-XXXXXX";
    if (!mkdtemp(pattern))
        std::abort();
    parent = pattern;
    game = parent / "game";
    disc = parent / "disc";
    fs::create_directories(game / "Save");
    fs::create_directories(disc / "MOVIES");
    std::ofstream(game / "Save" / "game1.sav") << "save";
    // Two names that differ only in case give a lookup that ignores case more than one candidate.
    std::ofstream(game / "a.txt") << "a";
    std::ofstream(game / "A.TXT") << "A";
    std::ofstream(parent / "INTRO.DAT") << "intro";
    std::ofstream(disc / "MOVIES" / "intro.flc") << "film";
    // Runs on a normal exit only; a trap ends the process without it, and the folder stays.
    std::atexit([] { fs::remove_all(parent); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::uint8_t choice = data[0];
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Bit 4 selects reading and bit 8 the DOS mapping, where 16 means the CD drive and 32 a disc
    // folder. Bits 1 and 2 count only for the Windows mapping. A first byte of 28 (4 + 8 + 16) is
    // a DOS read from the CD drive without a disc folder, so the root is parent.
    auto use = choice & 4 ? recomp::PathUse::Read : recomp::PathUse::Modify;
    fs::path root = game;
    std::optional<fs::path> mapped;
    if (choice & 8) {
        bool on_cd_drive = choice & 16;
        std::optional<fs::path> disc_folder;
        if (choice & 32)
            disc_folder = disc;
        mapped = recomp::map_dos_guest_path(game, disc_folder, text, on_cd_drive, use);
        // With a disc folder set, the CD drive is held to it for Modify as well as for Read.
        if (on_cd_drive && disc_folder)
            root = disc;
        else if (on_cd_drive && use == recomp::PathUse::Read)
            root = parent;
    } else {
        recomp::GuestPathSetting setting;
        setting.game_folder = game;
        setting.disc_present = choice & 2;
        setting.windows_rules = choice & 1;
        mapped = recomp::map_windows_guest_path(setting, text, use);
        // Only a name that itself begins with "d:" or "D:" widens the root to parent; all others
        // must stay in the game folder.
        bool drive_d = text.size() >= 2 && (text[0] == 'd' || text[0] == 'D') && text[1] == ':';
        if (drive_d && setting.disc_present && use == recomp::PathUse::Read)
            root = parent;
    }
    // A refused name has no path and passes.
    if (mapped && !stays_in(*mapped, root))
        __builtin_trap();
    return 0;
}
