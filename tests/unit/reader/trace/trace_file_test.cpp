/*
 * Tests TraceFile, which appends JSON values as lines to a file with a size cap. When the next
 * line would pass the cap, the current file becomes "<path>.1" and a new file is started. At
 * startup an earlier run's file is moved aside the same way, and the new file is created without
 * group or other permissions. When moving aside fails, open() reports false and later appends do
 * nothing and throw nothing. Each test reads the result back with readTraceLines.
 */
#include "reader/trace/trace_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/trace_lines.hpp"

using nlohmann::json;
using Orvane::TraceFile;

namespace {

// For n from 0 to 9 every line dumps to the same length: one digit plus 80 'x' bytes. That equal
// length lets a cap be given as a whole number of lines.
json numbered(int n) {
    return {{"n", n}, {"pad", std::string(80, 'x')}};
}

}  // namespace

TEST(TraceFile, RotatesOnceWhenTheNextLineWouldPassTheCap) {
    TempDir dir;
    const std::string path = dir.file("trace.jsonl");
    // The +1 counts the newline written after each dump. With a cap of three lines, a full file
    // holds exactly three lines and a fourth would pass it.
    const std::size_t lineSize = numbered(0).dump().size() + 1;
    TraceFile trace(path, lineSize * 3);
    for (int n = 0; n < 10; ++n)
        trace.append(numbered(n));

    // Lines 0-2, 3-5, 6-8 filled a file each; 9 started the fourth. Only the last two are kept.
    const std::vector<json> current = readTraceLines(path), previous = readTraceLines(path + ".1");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current[0]["n"], 9);
    ASSERT_EQ(previous.size(), 3u);
    EXPECT_EQ(previous[0]["n"], 6);
    EXPECT_EQ(previous[2]["n"], 8);
    // A rotated file may reach the cap exactly but never exceed it. Each rotation replaces ".1",
    // so no ".2" is ever made.
    EXPECT_LE(std::filesystem::file_size(path + ".1"), lineSize * 3);
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
}

TEST(TraceFile, AnEarlierRunsFileIsMovedAsideAndTheNewOneIsPrivate) {
    TempDir dir;
    const std::string path = dir.file("trace.jsonl");
    std::ofstream(path) << R"({"earlier":true})" << '\n';
    {
        // The trace's scope closes before the files are read, so everything appended has been
        // written out.
        TraceFile trace(path, 1 << 20);
        trace.append({{"later", true}});
    }
    EXPECT_EQ(readTraceLines(path + ".1").at(0)["earlier"], true);
    ASSERT_EQ(readTraceLines(path).size(), 1u);
    EXPECT_EQ(readTraceLines(path)[0]["later"], true);
    const auto perms = std::filesystem::status(path).permissions();
    // Masking with group_all and others_all leaves nothing, so the new file is private whatever
    // bits the owner has.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

// The lines hold card data: what is at the path is never written through or kept readable.
TEST(TraceFile, NeverWritesThroughALinkOrIntoAFileItCouldNotMoveAside) {
    namespace fs = std::filesystem;
    // The target is made readable by group and others. The last check shows that none of the three
    // cases below changed its contents.
    TempDir dir;
    const std::string target = dir.file("elsewhere.txt");
    std::ofstream(target) << "keep me\n";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);

    {  // A link at the path is moved aside as a link; its target is untouched.
        const std::string path = dir.file("linked.jsonl");
        fs::create_symlink(target, path);
        TraceFile trace(path, 1 << 20);
        ASSERT_TRUE(trace.open());
        trace.append({{"op", "read"}});
        // After the move aside, ".1" is still the link and the path holds a new private regular
        // file, so the appended line never reaches the target.
        EXPECT_TRUE(fs::is_symlink(path + ".1"));
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ((fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all)),
                  fs::perms::none);
    }
    {  // A link that cannot be moved aside (a folder holds the ".1" name): no trace at all.
        const std::string path = dir.file("stuck.jsonl");
        fs::create_symlink(target, path);
        // A non-empty folder named ".1" makes moving the path aside fail. With a link still at the
        // path, open() returns false and the append that follows writes nothing.
        fs::create_directory(path + ".1");
        std::ofstream(path + ".1/x") << "x";
        TraceFile trace(path, 1 << 20);
        EXPECT_FALSE(trace.open());
        trace.append({{"op", "read"}});
    }
    {  // Nor a world-readable file of an earlier run that stays in place.
        const std::string path = dir.file("readable.jsonl");
        std::ofstream(path) << "old\n";
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        fs::create_directory(path + ".1");
        std::ofstream(path + ".1/x") << "x";
        TraceFile trace(path, 1 << 20);
        EXPECT_FALSE(trace.open());
        trace.append({{"op", "read"}});
        // The file still holds just "old\n", 4 bytes, so the append did not add to a readable file
        // that could not be moved aside.
        EXPECT_EQ(fs::file_size(path), 4u);
    }
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me\n");
}

// Four threads each append 500 lines of about 230 bytes, well under the 64 MiB cap, so no rotation
// happens. Each of the 2000 lines must parse as an object, which would fail if two lines' bytes
// were mixed together.
TEST(TraceFile, LinesFromManyThreadsStayWhole) {
    TempDir dir;
    const std::string path = dir.file("trace.jsonl");
    TraceFile trace(path, 64 << 20);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&trace, t] {
            for (int n = 0; n < 500; ++n)
                trace.append({{"thread", t}, {"n", n}, {"bytes", std::string(200, 'A' + t)}});
        });
    for (auto& writer : writers)
        writer.join();
    const std::vector<json> lines = readTraceLines(path);
    ASSERT_EQ(lines.size(), 2000u);
    for (const json& line : lines)
        ASSERT_TRUE(line.is_object());
}

TEST(TraceFile, AFileThatCannotBeWrittenIsNoError) {
    TempDir dir;
    // The parent folders do not exist, so the file cannot be created. open() returns false and the
    // append is simply dropped.
    TraceFile trace(dir.file("no/such/folder/trace.jsonl"), 1 << 20);
    EXPECT_FALSE(trace.open());
    trace.append({{"op", "open"}});  // nothing to see, nothing thrown
}

TEST(TraceFile, TextThatIsNoUtf8IsWrittenReplaced) {
    TempDir dir;
    const std::string path = dir.file("trace.jsonl");
    TraceFile trace(path, 1 << 20);
    // The 0xFF byte is not valid UTF-8, and nlohmann's default dump throws on such bytes. The
    // trace still writes one line in which "dev" is a string.
    trace.append({{"dev", std::string("/dev/tty\xff")}});
    ASSERT_EQ(readTraceLines(path).size(), 1u);
    EXPECT_TRUE(readTraceLines(path)[0]["dev"].is_string());
}
