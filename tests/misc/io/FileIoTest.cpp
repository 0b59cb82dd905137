#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/Exception.h"
#include "misc/io/FileReader.h"
#include "misc/io/FileWriter.h"
#include "tests/misc/io/ScratchDir.h"

namespace {

std::vector<std::string> readLines(const std::string& path) {
    FileReader reader(path);
    std::vector<std::string> lines;
    std::string line;
    while (reader.nextLine(line)) lines.push_back(line);
    EXPECT_TRUE(line.empty()) << "the end of the file leaves the line empty";
    return lines;
}

template <typename F>
std::string fileAccessName(F&& action) {
    try {
        action();
    } catch (const Exception::FileAccess& e) {
        return e.filename;
    }
    return "(no FileAccess thrown)";
}

TEST(FileReader, SplitsLinesOfAnyLengthAndConvention) {
    const std::string longLine(1000, 'x');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty file", "", {}},
        {"one empty line", "\n", {""}},
        {"no final line feed", "a\nb", {"a", "b"}},
        {"blank lines count", "a\n\n\nb\n", {"a", "", "", "b"}},
        {"CRLF", "int a = 1\r\nint b = 2\r\n", {"int a = 1", "int b = 2"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"CR then empty LF line", "a\r\r\nb", {"a", "", "b"}},
        // Lines longer than the 256-byte read buffer, and lengths at its edges.
        {"long line", longLine + "\n" + "tail", {longLine, "tail"}},
        {"255", std::string(255, 'a') + "\n", {std::string(255, 'a')}},
        {"256", std::string(256, 'b') + "\n", {std::string(256, 'b')}},
        {"257", std::string(257, 'c') + "\r\n", {std::string(257, 'c')}},
        {"512 at end", std::string(512, 'd'), {std::string(512, 'd')}},
        {"NUL byte kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(readLines(dir.write("f.txt", c.content)), c.lines) << c.name;
    }
}

TEST(FileReader, OpenAndReadFailuresNameTheFile) {
    ScratchDir dir;
    const std::string missing = dir.path("missing.conf");
    EXPECT_EQ(fileAccessName([&] { FileReader reader(missing); }), missing);
    // A directory opens for reading on Linux; the first read must fail rather than look empty.
    EXPECT_EQ(fileAccessName([&] {
                  FileReader reader(dir.dir.string());
                  std::string line;
                  reader.nextLine(line);
              }),
              dir.dir.string());
}

TEST(FileWriter, EolWritesOneLineFeedAndFlushes) {
    EXPECT_EQ(EOL.count, 1u);
    ScratchDir dir;
    const std::string path = dir.path("out.txt");
    FileWriter out(path, false, false);
    out << "v " << 1 << ' ' << 2.5 << ' ' << 1e-05 << ' ' << 0.1f;
    out << EOL;
    // Still open: the bytes are on disk because EOL flushed them.
    EXPECT_EQ(ScratchDir::read(path), "v 1 2.5 1e-05 0.1\n");
    out << EOL;
    EXPECT_EQ(ScratchDir::read(path), "v 1 2.5 1e-05 0.1\n\n");
}

TEST(FileWriter, TruncatesOrAppends) {
    ScratchDir dir;
    const std::string path = dir.write("f.txt", "old content\n");
    {
        FileWriter out(path, true, false);
        out << "more" << EOL;
    }
    EXPECT_EQ(ScratchDir::read(path), "old content\nmore\n");
    {
        FileWriter out(path, false, true);
        out << "new" << EOL;
    }
    EXPECT_EQ(ScratchDir::read(path), "new\n");
}

TEST(FileWriter, FailuresAreReportedNotSwallowed) {
    ScratchDir dir;
    const std::string noDir = dir.path("no/such/dir/f.txt");
    EXPECT_EQ(fileAccessName([&] { FileWriter out(noDir, false, false); }), noDir);
    EXPECT_EQ(fileAccessName([&] { FileWriter out(dir.dir.string(), false, false); }),
              dir.dir.string());
    // A full disk shows up when the line is flushed.
    EXPECT_EQ(fileAccessName([] {
                  FileWriter out("/dev/full", false, false);
                  out << "data" << EOL;
              }),
              "/dev/full");
}

TEST(FileWriter, SharedWriterKeepsOtherWritersOutButNotReaders) {
    ScratchDir dir;
    const std::string path = dir.path("log.txt");
    FileWriter first(path, false, true);
    first << "first" << EOL;

    // Refused before truncating, so the first writer's content survives.
    EXPECT_EQ(fileAccessName([&] { FileWriter second(path, false, true); }), path);
    EXPECT_EQ(fileAccessName([&] { FileWriter second(path, true, true); }), path);
    EXPECT_EQ(readLines(path), std::vector<std::string>{"first"});

    first.close();
    FileWriter second(path, true, true);
    second << "second" << EOL;
    EXPECT_EQ(readLines(path), (std::vector<std::string>{"first", "second"}));
}

TEST(FileWriter, ReplacingWriterChangesTheFileOnlyOnCommit) {
    ScratchDir dir;
    const std::string path = dir.write("settings.conf", "old\n");
    ::chmod(path.c_str(), 0640);

    {
        FileWriter out;
        out.openReplacing(path);
        out << "half written" << EOL;
        EXPECT_EQ(ScratchDir::read(path), "old\n");
        // Destroyed without commit, as when an exception unwinds.
    }
    EXPECT_EQ(ScratchDir::read(path), "old\n");
    EXPECT_EQ(dir.entries(), 1u) << "the temporary file is removed";

    FileWriter out;
    out.openReplacing(path);
    out << "new" << EOL;
    out.commit();
    EXPECT_EQ(ScratchDir::read(path), "new\n");
    EXPECT_EQ(dir.entries(), 1u);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replacement keeps the old file's permissions";

    const std::string noDir = dir.path("missing/settings.conf");
    EXPECT_EQ(fileAccessName([&] { FileWriter().openReplacing(noDir); }), noDir);
}

}  // namespace
