// Scripted runs of the DOS window test release, headless: the script's keys reach the program's
// INT 9 handler as scan codes through port 0x60, its click reaches the INT 33h handler, and a shot
// writes the mode-13h picture after the VGA summary line.
#include "dos_mouse_report.h"
#include "scripted_run.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <regex>

namespace {

using e2e::mouse_event;
using e2e::MouseEvent;
using scripted::Result;
using scripted::Stop;

class DosScriptedRun : public scripted::Run {
protected:
    void SetUp() override {
        prepare_dos(std::filesystem::path(DOS_WINDOW_FIXTURE_DIR) / "MAV.EXE");
    }

    int shell(const std::string& command) { return std::system(command.c_str()); }
};

TEST_F(DosScriptedRun, KeysClickAndShotReachTheDosRelease) {
    // A (65) and Up (38), each let go 120 ms later, apart so that every release comes before the
    // next press; the click's release follows its wait.
    Result result = run(DOS_WINDOW_PROGRAM_PATH,
                        "shot:vga key:65 wait:0.3 key:38 wait:0.3 click:200,300", Stop{30, {}});
    ASSERT_FALSE(result.killed) << result.errors;
    ASSERT_EQ(result.code, 90) << result.errors;

    std::string report_text = scripted::read_file(root / "REPORT.TXT");
    std::vector<std::string> report = scripted::lines_of(report_text);
    ASSERT_FALSE(report.empty()) << result.errors;
    EXPECT_EQ(report[0], "keys 1e 9e e0 48 e0 c8");

    // Down, then up at the same place, and nothing after; moves only before.
    std::vector<MouseEvent> events;
    for (std::size_t i = 1; i < report.size(); ++i) {
        auto event = mouse_event(report[i]);
        ASSERT_TRUE(event) << report[i];
        events.push_back(*event);
    }
    auto down = std::find_if(events.begin(), events.end(),
                             [](const MouseEvent& event) { return event.events & 2; });
    ASSERT_NE(down, events.end()) << report_text;
    EXPECT_EQ(down->buttons, 1u);
    EXPECT_EQ(down->events & 4, 0u) << "down and up in one step";
    for (auto move = events.begin(); move != down; ++move)
        EXPECT_EQ(move->events, 1u) << "a move";
    ASSERT_EQ(down + 2, events.end()) << report_text;
    const MouseEvent& up = *(down + 1);
    EXPECT_EQ(up.events & 4, 4u);
    EXPECT_EQ(up.buttons, 0u);
    EXPECT_EQ(up.x, down->x);
    EXPECT_EQ(up.y, down->y);

    // The VGA summary line, then the saved line with ImageMagick's count of the file's colours.
    auto saved =
        std::find_if(result.lines.begin(), result.lines.end(), [](const std::string& line) {
            return line.starts_with("frame ") &&
                   line.find(" saved as vga.png") != std::string::npos;
        });
    ASSERT_NE(saved, result.lines.end()) << report_text;
    ASSERT_NE(saved, result.lines.begin());
    EXPECT_TRUE((saved - 1)->starts_with("  128 indices on screen, 256 palette entries lit, "))
        << *(saved - 1);
    EXPECT_NE((saved - 1)->find(", mode 0x13 320x200, planar false,"), std::string::npos)
        << *(saved - 1);
    ASSERT_TRUE(result.files.contains("out/vga.png")) << report_text;
    std::string png = (out / "vga.png").string();
    ASSERT_EQ(shell(fmt::format("identify -format %k {} >{}/colours", png, root.string())), 0);
    unsigned colours = unsigned(std::stoul(scripted::read_file(root / "colours")));
    EXPECT_TRUE(std::regex_match(
        *saved, std::regex(fmt::format("frame [0-9]+ saved as vga\\.png, {} colours",
                                       std::min(colours, 256u)))))
        << *saved;

    // The picture against the one the drawing must give; the two widen RGB565 with different
    // rounding, at most one level apart.
    EXPECT_EQ(shell(fmt::format("pngcheck -q {}", png)), 0);
    ASSERT_EQ(shell(fmt::format("/usr/bin/python3 {} {} mode13h-blocks", VGA_PICTURES_SCRIPT,
                                root.string())),
              0);
    EXPECT_EQ(shell(fmt::format("compare -fuzz 0.5% -metric AE {} {}/mode13h-blocks-expected.png "
                                "null: 2>{}/metric",
                                png, root.string(), root.string())),
              0);
    EXPECT_EQ(scripted::read_file(root / "metric"), "0");

    // The stall watchdog never speaks for the DOS release.
    for (const std::string& line : result.lines)
        EXPECT_FALSE(line.starts_with("stalled:")) << line;
}

} // namespace
