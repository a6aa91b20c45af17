// Captures, named pictures, the stack scan and the stall watchdog.
#include "runtime/host/script/script_fixture.h"

#include "host/ddraw/ddraw.h"
#include "host/timers/timers.h"
#include "host/vga/vga.h"

#include <filesystem>
#include <fstream>
#include <set>

namespace recomp {
namespace {

namespace fs = std::filesystem;
using testing::fake_now_ns;
using testing::ScriptTest;

// Runs a command and answers its output with stderr mixed in, so an empty string means that it
// succeeded and printed nothing. A failure is added as text, which lets a test compare or search a
// single string.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    // This is the raw wait status and not the exit code: on Linux an exit code of 1 shows as 256.
    if (int status = pclose(pipe); status != 0)
        out += "\nexit status " + std::to_string(status);
    return out;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a picture that cycles through the given number of colours, which must not be 0. The index
// is split over red and green, so more than 256 colours stay distinct: index 256 gives red 0,
// green 1. Blue is 7 throughout, so a test can change it to 0 and be sure of a difference.
Picture picture_of(uint32_t width, uint32_t height, uint32_t colours) {
    Picture picture{width, height, {}};
    for (uint32_t i = 0; i < width * height; ++i) {
        uint32_t colour = i % colours;
        picture.pixels.push_back(uint8_t(colour));
        picture.pixels.push_back(uint8_t(colour >> 8));
        picture.pixels.push_back(7);
    }
    return picture;
}

TEST(Pictures, Rgb565WidensAsPythonDoes) {
    fs::path path = fs::temp_directory_path() / ("rgb565_" + std::to_string(::getpid()));
    // The script must print nothing and exit with 0, or the text from shell shows up in the
    // failure.
    ASSERT_EQ(shell("/usr/bin/python3 " SCRIPT_ORACLE " rgb565 '" + path.string() + "'"), "");
    std::vector<uint8_t> expected = read_file(path);
    fs::remove(path);
    // Three bytes for each of the 65536 possible values. A short file stops the test here, before
    // the tables are compared.
    ASSERT_EQ(expected.size(), 65536u * 3);
    std::vector<uint8_t> widened(65536 * 3);
    for (uint32_t v = 0; v < 65536; ++v)
        expand_rgb565(uint16_t(v), widened.data() + 3 * v);
    EXPECT_EQ(widened, expected);
}

TEST(Pictures, ColoursCountUpTo256) {
    struct Case {
        Picture picture;
        uint32_t colours;
    };
    // Two whole pixels and one spare byte, which must not raise the count to 3.
    Picture odd = picture_of(2, 1, 2);
    odd.pixels.push_back(9); // a partial pixel is no colour
    // 20 x 20 pixels hold all 300 colours, yet the count stops at 256. The cases of 256 and 255
    // colours have exactly one pixel for each, so they pin the count on both sides of the cap.
    const Case cases[] = {
        {picture_of(640, 480, 1), 1},
        {picture_of(20, 20, 300), 256},
        {picture_of(16, 16, 256), 256},
        {picture_of(17, 15, 255), 255},
        {Picture{}, 0},
        {odd, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(count_colours(c.picture), c.colours);
}

TEST(Pictures, ChangedShareCountsDifferingPixels) {
    // Eight pixels, two of which get changed below, give the share of 2 / 8 = 0.25. A pixel counts
    // once, whichever of its bytes differs.
    Picture a = picture_of(4, 2, 8);
    Picture b = a;
    b.pixels[0] ^= 1;        // pixel 0, red
    b.pixels[3 * 5 + 2] = 0; // pixel 5, blue
    Picture wide = picture_of(640, 480, 3);
    // The cases hold references, so the pictures they name have to outlive the array.
    struct Case {
        const Picture& a;
        const Picture& b;
        double share;
    };
    Picture empty;
    Picture other_size = picture_of(320, 200, 3);
    // It has the same bytes as the 4 x 2 picture, so only the comparison of width and height can
    // tell the two apart.
    Picture transposed = picture_of(2, 4, 8);
    const Case cases[] = {
        {a, a, 0.0},          {a, b, 0.25},        {wide, wide, 0.0}, {wide, other_size, 1.0},
        {a, transposed, 1.0}, {empty, empty, 1.0}, {a, empty, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(changed_share(c.a, c.b), c.share);
}

// The second store under "a" wins, as its width of 2 shows. Names are case-sensitive, so "A" finds
// nothing.
TEST(Pictures, NamedShotsAreReplacedByName) {
    HostState host;
    EXPECT_FALSE(find_named_shot(host, "a"));
    store_named_shot(host, "a", picture_of(1, 1, 1));
    store_named_shot(host, "a", picture_of(2, 1, 1));
    ASSERT_TRUE(find_named_shot(host, "a"));
    EXPECT_EQ(find_named_shot(host, "a")->width, 2u);
    EXPECT_FALSE(find_named_shot(host, "A"));
}

class Shots : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() /
                 ("script_shots_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        // The output folder lies one level down, so a file written through "../" would land in the
        // test's own folder, where files() finds it and TearDown removes it.
        fs::create_directories(folder / "out");
        host->script.out_folder = (folder / "out").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // A DrawDib picture of 640 x 480 with `colours` colours.
    void show(uint32_t colours, uint32_t shift = 0) {
        // One step of 0x0841 adds 1 to red, 2 to green and 1 to blue in RGB565, so the frame is
        // made of grey stripes. Index 3 of 5 colours gives 0x18C3. Up to 32 colours stay distinct
        // before red overflows.
        std::vector<uint16_t> frame(640 * 480);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = uint16_t((i + shift) % colours * 0x0841);
        host->ddraw.dib_frame = frame;
    }

    // Lists directories as well as files, relative to the test's folder, so an untouched folder
    // gives just "out".
    std::set<fs::path> files() const {
        std::set<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            found.insert(fs::relative(entry.path(), folder));
        return found;
    }

    fs::path folder;
};

TEST_F(Shots, AShotIsAPngOfTheCapturedRows) {
    // Before any frame is shown, the step reports that and makes no picture.
    EXPECT_EQ(run("shot:a"), "no frame yet for a\n");
    show(5);
    host->ddraw.frame_counter = 41;
    EXPECT_EQ(run("shot:a"), "frame 41 saved as a.png, 5 colours\n");
    fs::path png = folder / "out" / "a.png";
    EXPECT_NE(shell("pngcheck '" + png.string() + "'").find("OK"), std::string::npos);

    std::optional<Picture> kept = find_named_shot(*host, "a");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 640u);
    EXPECT_EQ(kept->height, 480u);
    // The kept picture is written as raw bytes for the script to compare with the decoded PNG,
    // which ties the file to what later "changed" steps use.
    fs::path rgb = folder / "a.rgb";
    std::ofstream(rgb, std::ios::binary)
        .write(reinterpret_cast<const char*>(kept->pixels.data()),
               std::streamsize(kept->pixels.size()));
    std::string checked = shell("/usr/bin/python3 " PNG_ORACLE " '" + png.string() + "' '" +
                                rgb.string() + "' 640 480");
    // Only the exit status matters here, because the script also prints the block list on success.
    EXPECT_EQ(checked.find("exit status"), std::string::npos) << checked;

    // An empty name is a file named ".png".
    EXPECT_EQ(run("shot:"), "frame 41 saved as .png, 5 colours\n");
    EXPECT_TRUE(fs::exists(folder / "out" / ".png"));
}

TEST_F(Shots, NamesThatLeaveTheFolderWriteNothing) {
    show(3);
    std::string out = host->script.out_folder;
    // A slash, a backslash and a colon are each enough to refuse a name, and one refusal doesn't
    // stop the steps after it. The message shows the name as given.
    EXPECT_EQ(run("shot:../x shot:a/b shot:c:d shot:..\\e"),
              "couldn't write " + out +
                  "/../x.png: the name isn't a plain file name\n"
                  "couldn't write " +
                  out +
                  "/a/b.png: the name isn't a plain file name\n"
                  "couldn't write " +
                  out +
                  "/c:d.png: the name isn't a plain file name\n"
                  "couldn't write " +
                  out + "/..\\e.png: the name isn't a plain file name\n");
    EXPECT_EQ(run("record:../y,0.5"),
              "sound not saved as " + out + "/../y.wav: the name isn't a plain file name\n");
    // Neither the shots nor the recording left a file, inside the output folder or above it.
    EXPECT_EQ(files(), std::set<fs::path>{"out"});
    // The picture is still kept for "changed".
    EXPECT_TRUE(find_named_shot(*host, "../x"));
}

TEST_F(Shots, AFailedWriteIsNotReportedAsSaved) {
    show(3);
    // This folder is never created, so opening the file fails although the name is a plain one.
    host->script.out_folder = (folder / "missing").string();
    std::string printed = run("shot:a");
    EXPECT_TRUE(printed.starts_with("couldn't write " + host->script.out_folder + "/a.png: "))
        << printed;
    EXPECT_EQ(printed.find("saved"), std::string::npos) << printed;
    // The picture is kept even when its file can't be written, so later comparisons still work.
    EXPECT_TRUE(find_named_shot(*host, "a"));
}

TEST_F(Shots, ChangedComparesWithTheNamedShot) {
    show(4);
    run("shot:before");
    // Shifting the pattern by one changes every pixel but the multiples of the period.
    show(4, 1);
    // With a period of 4, neighbouring values always differ, so the share is 1.0 and meets the
    // highest limit.
    EXPECT_EQ(run("changed:before,100"), "changed 100.0% from before: ok\n");
    show(4);
    // White isn't among the four greys, so exactly 2 of 307200 pixels differ, about 0.00065 %.
    // That prints as 0.0 but still meets the limit of 0.0006, so the limit is compared with the
    // unrounded share.
    host->ddraw.dib_frame->at(0) = 0xFFFF;
    host->ddraw.dib_frame->at(1) = 0xFFFF;
    EXPECT_EQ(run("changed:before,0.0006"), "changed 0.0% from before: ok\n");
    EXPECT_EQ(run("changed:before,0"), "changed 0.0% from before: ok\n");
}

// In PC mode the picture comes from the VGA memory instead of a DrawDib frame, and a line with the
// VGA state goes before the usual one.
TEST_F(Shots, DosShotsPrintTheVgaStateFirst) {
    host->timers.pc_mode = true;
    host->vga.mode = 0x13;
    host->vga.width = 320;
    host->vga.height = 200;
    // Equal bytes over the whole visible area give one colour, whatever the palette holds.
    fill_guest(ctx(), host->vga.frame_buffer + host->vga.display_start, 0, 320 * 200);
    host->ddraw.frame_counter = 3;
    std::string printed = run("shot:d");
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << printed;
    EXPECT_EQ(lines[0], "  " + vga_state_summary(ctx()));
    EXPECT_EQ(lines[1], "frame 3 saved as d.png, 1 colours");
    ASSERT_TRUE(find_named_shot(*host, "d"));
    // The 320 x 200 screen is kept as a 640 x 480 picture, the size of the Windows shots.
    EXPECT_EQ(find_named_shot(*host, "d")->width, 640u);
    EXPECT_EQ(find_named_shot(*host, "d")->height, 480u);

    // Windows shots print only their own line.
    host->timers.pc_mode = false;
    show(2);
    EXPECT_EQ(run("shot:w"), "frame 3 saved as w.png, 2 colours\n");
}

TEST_F(ScriptTest, StackScanBoundsTheCodeRange) {
    struct Case {
        uint32_t base;
        uint32_t limit;
        uint32_t word;
        bool code;
    };
    // The range starts 0x1000 above the base, and its end is excluded. For the base 0x400000,
    // 0x401000 and 0x49E3FF count as code while 0x400FFF and 0x49E400 don't.
    const Case cases[] = {
        {0x400000, windows_code_limit, 0x400FFF, false},
        {0x400000, windows_code_limit, 0x401000, true},
        {0x400000, windows_code_limit, 0x49E3FF, true},
        {0x400000, windows_code_limit, 0x49E400, false},
        {0x1000000, dos_code_limit, 0x11FFFFF, true},
        {0x1000000, dos_code_limit, 0x1200000, false},
        // The range is reckoned past 2^32, not wrapped.
        {0xFFFFF000, windows_code_limit, 0xFFFFFFFF, false},
        {0xFFFF0000, windows_code_limit, 0xFFFFFFFF, true},
        {0xFFFF0000, windows_code_limit, 0x00000100, false},
    };
    ctx().esp = 0x00500000;
    // One word is scanned at a time, so the result holds either that word or nothing.
    for (const Case& c : cases) {
        write_u32(ctx(), ctx().esp, c.word);
        std::vector<uint32_t> found = scan_stack(ctx(), c.base, 1, c.limit);
        EXPECT_EQ(found.size(), c.code ? 1u : 0u) << std::hex << c.base << " " << c.word;
    }
    // No module: the Windows base.
    write_u32(ctx(), ctx().esp, 0x401000);
    EXPECT_EQ(scan_stack(ctx(), 1, windows_code_limit), std::vector<uint32_t>{0x401000});

    // At the top of the address space the words wrap to address 0 and on.
    fill_guest(ctx(), 0, 0, 16);
    // Four words are read, at FFFFFFF8, FFFFFFFC, 0 and 4. The last was cleared above, so three
    // addresses come back, in stack order.
    ctx().esp = 0xFFFFFFF8;
    write_u32(ctx(), 0xFFFFFFF8, 0x402000);
    write_u32(ctx(), 0xFFFFFFFC, 0x403000);
    write_u32(ctx(), 0, 0x404000);
    EXPECT_EQ(scan_stack(ctx(), 0x400000, 4, windows_code_limit),
              (std::vector<uint32_t>{0x402000, 0x403000, 0x404000}));
    // The first word now straddles the end of the address space. The bare call passes by returning
    // at all, since its result isn't used.
    ctx().esp = 0xFFFFFFFE;
    scan_stack(ctx(), 0x400000, 2, windows_code_limit);
    EXPECT_EQ(format_code_addresses(ctx(), 0x400000, 3).size(),
              scan_stack(ctx(), 0x400000, 3, windows_code_limit).size());
}

class Watchdog : public ScriptTest {
protected:
    std::string poll() {
        return testing::captured_stdout([&] { stall_watchdog(ctx()); });
    }

    // Gives each register its own value, so a swapped pair would show in the report, and places
    // code addresses at both ends of the scan. The scan covers 512 words: index 2 and index 511
    // must be reported, index 512 must not.
    void stall_in_known_registers() {
        ctx().eax = 0xA;
        ctx().ebx = 0xB;
        ctx().ecx = 0xC;
        ctx().edx = 0xD;
        ctx().esi = 0x51;
        ctx().edi = 0xD1;
        ctx().ebp = 0xB9;
        ctx().esp = 0x00500000;
        // Clears 513 words, one more than the scan reads, so that old stack contents can't add
        // addresses to the report.
        fill_guest(ctx(), ctx().esp, 0, 512 * 4 + 4);
        write_u32(ctx(), ctx().esp + 8, 0x401234);
        write_u32(ctx(), ctx().esp + 4 * 511, 0x405678);
        write_u32(ctx(), ctx().esp + 4 * 512, 0x409999); // one word past the scan
    }
};

TEST_F(Watchdog, ReportsOnceTenWholeSecondsAfterTheLastCheck) {
    set_steps("wait:100");
    // This message check sets the time that the ten seconds are counted from.
    run_script(ctx());
    stall_in_known_registers();
    // One nanosecond short of ten seconds is silent, and the next nanosecond completes the stall.
    fake_now_ns += 10 * second - 1;
    EXPECT_EQ(poll(), "");
    fake_now_ns += 1;
    EXPECT_EQ(poll(), "stalled: no message check for 10 s; code on the stack: 401234 405678\n"
                      "stalled: eax a ebx b ecx c edx d esi 51 edi d1 ebp b9 esp 500000\n");
    EXPECT_TRUE(host->script.watchdog_fired);
    fake_now_ns += second;
    EXPECT_EQ(poll(), "");
    // A later stall says nothing either.
    run_script(ctx());
    // A new message check and a far longer stall don't bring a second report, because the fired
    // flag stays set.
    fake_now_ns += 60 * second;
    EXPECT_EQ(poll(), "");
}

TEST_F(Watchdog, StaysSilentWithoutAScriptOrInPcMode) {
    struct Case {
        bool script;
        bool pc_mode;
    };
    // These are the combinations where the script is off, PC mode is on, or both. The state is set
    // directly, and 12 seconds would be enough for a report otherwise.
    for (const Case& c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
        host->script.watchdog_on = c.script;
        host->script.watchdog_fired = false;
        host->timers.pc_mode = c.pc_mode;
        host->script.last_check_at = fake_now_ns;
        fake_now_ns += 12 * second;
        EXPECT_EQ(poll(), "") << c.script << c.pc_mode;
        EXPECT_FALSE(host->script.watchdog_fired);
    }
    // A check the clock has not reached yet is no stall.
    host->script.watchdog_on = true;
    host->timers.pc_mode = false;
    // The last check lies ahead of the clock, where a plain unsigned subtraction would wrap round
    // to a huge waiting time.
    host->script.last_check_at = fake_now_ns + 20 * second;
    EXPECT_EQ(poll(), "");
}

// A multimedia timer's callback runs at the poll point while the game is stalled: the report
// shows the code the poll point interrupted, not the callback's registers.
TEST_F(Watchdog, SafePointReportsTheInterruptedRegisters) {
    set_steps("wait:100");
    run_script(ctx());
    stall_in_known_registers();
    // The callback overwrites five registers, so a report made from its state would show "dead".
    // It returns as guest code does, by popping the return address.
    ctx().functions.insert(0x00403000, [](CpuContext& context) {
        context.eax = 0xDEAD;
        context.ebx = 0xDEAD;
        context.esi = 0xDEAD;
        context.edi = 0xDEAD;
        context.ebp = 0xDEAD;
        context.return_target = pop32(context);
    });
    // Due at time 0, so the timer has expired by the time the poll point runs.
    host->timers.timer_list.push_back(TimerEntry{.period_ns = 10 * ms,
                                                 .due_ns = 0,
                                                 .id = 1,
                                                 .callback = 0x00403000,
                                                 .user_data = 0,
                                                 .periodic = true});
    fake_now_ns += 12 * second;
    // Goes through the poll point itself and not through poll(), because the timers and the
    // watchdog have to run together here. The timer must not disturb the registers in the report.
    std::string printed = testing::captured_stdout([&] { safe_point(ctx()); });
    EXPECT_NE(printed.find("stalled: eax a ebx b ecx c edx d esi 51 edi d1 ebp b9 esp 500000\n"),
              std::string::npos)
        << printed;
    host->timers.timer_list.clear();
}

} // namespace
} // namespace recomp
