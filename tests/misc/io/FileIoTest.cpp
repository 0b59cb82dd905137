#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// Binary readers check their counts against the size before allocating: the size of a regular
// file is known whatever was read of it, that of a FIFO is not.
TEST(FileReader, SizeIsKnownForRegularFilesOnly) {
    ScratchDir dir;
    FileReader empty(dir.write("empty", ""));
    EXPECT_EQ(empty.size(), 0);
    FileReader bytes(dir.write("bytes", std::string(1000, 'x')));
    char start[10];
    ASSERT_EQ(bytes.read(start, sizeof start), sizeof start);
    EXPECT_EQ(bytes.size(), 1000);
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing here, so that opening the reader does not wait.
    const int keepOpen = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keepOpen, 0);
    FileReader pipe(fifo);
    EXPECT_EQ(pipe.size(), -1);
    ::close(keepOpen);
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

struct ReplacedTarget {
    const char* name;
    const char* path;  // what the writer is given, in the scratch directory
    const char* real;  // the file that must hold the new content ("" for none)
    const char* link;  // a link that must still be a link afterwards ("" for none)
};

// A replacing writer replaces the real file behind a name: symbolic links (relative, absolute,
// chains of them, through a linked directory) stay links.
TEST(FileWriter, ReplacingWriterFollowsLinks) {
    const ReplacedTarget cases[] = {
        {"a plain file", "plain.txt", "plain.txt", ""},
        {"a relative link", "rel.txt", "plain.txt", "rel.txt"},
        {"an absolute link", "abs.txt", "plain.txt", "abs.txt"},
        {"a chain of links", "chain.txt", "plain.txt", "chain.txt"},
        {"a link into a subdirectory", "down.txt", "sub/deep.txt", "down.txt"},
        {"a link from a subdirectory", "sub/up.txt", "plain.txt", "sub/up.txt"},
        {"a dangling link", "dangling.txt", "new.txt", "dangling.txt"},
        {"a file in a linked directory", "linked/deep.txt", "sub/deep.txt", "linked"},
    };
    for (const ReplacedTarget& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        namespace fs = std::filesystem;
        fs::create_directory(dir.dir / "sub");
        dir.write("plain.txt", "old\n");
        dir.write("sub/deep.txt", "old\n");
        fs::create_symlink("plain.txt", dir.dir / "rel.txt");
        fs::create_symlink(dir.dir / "plain.txt", dir.dir / "abs.txt");
        fs::create_symlink("rel.txt", dir.dir / "chain.txt");
        fs::create_symlink("sub/deep.txt", dir.dir / "down.txt");
        fs::create_symlink("../plain.txt", dir.dir / "sub/up.txt");
        fs::create_symlink("new.txt", dir.dir / "dangling.txt");
        fs::create_directory_symlink("sub", dir.dir / "linked");

        FileWriter out;
        out.openReplacing(dir.path(c.path));
        out << "new" << EOL;
        out.commit();
        EXPECT_EQ(ScratchDir::read(dir.path(c.real)), "new\n");
        if (*c.link) {
            EXPECT_TRUE(fs::is_symlink(dir.dir / c.link));
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir.dir)) {
            EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
        }
    }
}

// A target that is not a regular file is written in place: a device stays a device (reached
// through a link, so that a writer that replaced it would only replace the link), a FIFO stays
// a FIFO and its reader gets the bytes, and a full device is an error naming the file and why.
TEST(FileWriter, ReplacingWriterWritesDevicesAndFifosInPlace) {
    ScratchDir dir;
    namespace fs = std::filesystem;
    fs::create_symlink("/dev/null", dir.dir / "null");
    fs::create_symlink("/dev/full", dir.dir / "full");
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    const int reader = ::open(dir.path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    FileWriter toNull;
    toNull.openReplacing(dir.path("null"));
    toNull << "discarded" << EOL;
    toNull.commit();
    EXPECT_TRUE(fs::is_symlink(dir.dir / "null"));
    EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);

    FileWriter toFifo;
    toFifo.openReplacing(dir.path("fifo"));
    toFifo << "through the pipe" << EOL;
    toFifo.commit();
    EXPECT_EQ(fs::symlink_status(dir.dir / "fifo").type(), fs::file_type::fifo);
    char bytes[64] = {};
    EXPECT_EQ(::read(reader, bytes, sizeof bytes), 17);
    EXPECT_EQ(std::string(bytes), "through the pipe\n");
    ::close(reader);

    const std::string full = dir.path("full");
    EXPECT_EQ(fileAccessName([&] {
                  FileWriter out;
                  out.openReplacing(full);
                  out.write(std::string(100000, 'x').data(), 100000);
                  out.commit();
              }).rfind(full, 0),
              0u);
    EXPECT_TRUE(fs::is_symlink(dir.dir / "full"));
    EXPECT_EQ(dir.entries(), 3u) << "no temporary file";
}

}  // namespace
