/*
 * Tests the registry that keeps its keys and values in one text file chosen with
 * PlatSetRegistryFile, where every read and change goes through that file. The file starts with
 * the header "ddregistry 1" and holds one "key" or "value" record per line. The fixture gives each
 * test a fresh temporary folder and points the registry at a file in it that does not yet exist,
 * so tests do not depend on one another; the RegistryUnset test is the exception. The small
 * helpers read, write and list files directly, so the tests can check exact bytes, line counts and
 * that no temporary files are left behind. Later tests run transactions and change the registry
 * from several threads and forked child processes at once.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/check.h"
#include "platform/errorinfo.h"
#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte, with no line-end translation. A missing file gives an empty
// string, which the concurrent reader at the end of this file skips.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode, so the "\r\n" line ends of the hand-edited cases reach the file unchanged.
void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The listing is sorted so it can be compared with a fixed vector. The lock file and any leftover
// temporary file would show up here.
std::vector<std::string> DirEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RegistryTest : public ::testing::Test {
protected:
    // Choosing a file does not create it. Tests that need content write the file themselves with
    // WriteAll.
    void SetUp() override {
        file_ = dir_ / "registry.txt";
        ASSERT_EQ(PlatSetRegistryFile(file_.c_str()), S_OK);
    }

    // Starts from "<absent>" because a missing value returns S_FALSE and leaves the output
    // untouched, so a missing value reads back as "<absent>". A failing code only marks the
    // expectation as failed, and the test goes on.
    std::string Get(const std::string& key, const std::string& name) {
        std::string v = "<absent>";
        EXPECT_TRUE(SUCCEEDED(plat::RegGetValue(key, name, v)));
        return v;
    }
    // Unlike Get, no placeholder is needed: RegSubKeys clears the vector even when the key is
    // missing.
    std::vector<std::string> SubKeys(const std::string& key) {
        std::vector<std::string> names;
        EXPECT_TRUE(SUCCEEDED(plat::RegSubKeys(key, names)));
        return names;
    }

    // Declared before dir_, because members are initialized in declaration order and dir_ is taken
    // from tmp_.
    testsupport::TempDir tmp_{"ddreg-"};
    fs::path dir_ = tmp_.path();
    fs::path file_;
};

// Runs first in its file; when another test of the process chose a file already, there
// is nothing left to check.
TEST(RegistryUnset, CallsBeforeAFileIsChosenFailWithAClearError) {
    // RegistryFile() is empty while no file has been chosen. Once any earlier test in this process
    // has chosen one, the unset state can no longer be observed.
    if (!plat::RegistryFile().empty()) GTEST_SKIP() << "a registry file was chosen earlier in this process";
    std::string v;
    EXPECT_EQ(plat::RegGetValue("A", "", v), E_REGISTRY_FILE);
    // The error text names the function the caller has to call first.
    EXPECT_NE(plat::GetErrorInfo().description.find("PlatSetRegistryFile"), std::string::npos);
    EXPECT_EQ(PlatRegSetValue("A", "", "x"), E_REGISTRY_FILE);
    EXPECT_EQ(PlatRegDeleteTree("A"), E_REGISTRY_FILE);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryAndReadsDoNotCreateIt) {
    std::string v = "untouched";
    // S_FALSE reports an absent key, which is not an error, and the output string keeps its old
    // content.
    EXPECT_EQ(plat::RegGetValue("CLSID\\{X}", "", v), S_FALSE);
    EXPECT_EQ(v, "untouched");
    std::vector<std::string> names{"stale"};
    // The stale entry is cleared even though the key is missing.
    EXPECT_EQ(plat::RegSubKeys("CLSID", names), S_FALSE);
    EXPECT_TRUE(names.empty());
    // The empty path stands for the root, which always answers S_OK here. Changes refuse the empty
    // path (see MalformedKeyPathsAreRefused).
    EXPECT_EQ(plat::RegSubKeys("", names), S_OK);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(PlatRegDeleteTree("CLSID"), S_FALSE);
    // Neither the reads nor the delete of an absent key created the file.
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(plat::RegistryFile(), file_.string());
}

TEST_F(RegistryTest, AnyTextRoundTripsThroughTheFile) {
    // The texts cover the characters a line format has to encode: CR and LF, the tab field
    // separator, backslash, '%' (the escape character, as "%5C" and "%25" show in the hand-edited
    // test), a leading '#', control bytes and non-ASCII UTF-8.
    const std::vector<std::string> texts = {
        "",
        "°C",
        "é ü ß 漢字",
        "a\r\nb",
        "line\nbreak",
        "tab\there\t",
        "back\\slash\\",
        "\"quoted\" 'single'",
        "100%",
        "%41 is not A",
        " leading and trailing ",
        std::string("nul\0inside", 10),
        "\x01\x1f\x7f",
        "# not a comment",
        "key\tfake",
        "value\tx\ty",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Names carry the same bytes as the values (except the embedded NUL, which a C
        // string cannot pass).
        const std::string name = "n" + std::to_string(i) + texts[i].c_str();
        // Every key is a direct child of "Root" and differs by its index, so SubKeys("Root") must
        // count exactly texts.size() entries.
        const std::string key = "Root\\Key " + std::to_string(i) + " °C \"q\"";
        ASSERT_EQ(PlatRegSetValue(key.c_str(), name.c_str(), texts[i].c_str()), S_OK) << i;
    }
    ASSERT_EQ(PlatRegSetValue("Root", "", "default"), S_OK);

    // Read back from a copy: nothing is cached in memory.
    const fs::path copy = dir_ / "copy.txt";
    // Reading from a copy under a different path proves the values come from the file and not from
    // memory.
    fs::copy_file(file_, copy);
    ASSERT_EQ(PlatSetRegistryFile(copy.c_str()), S_OK);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string name = "n" + std::to_string(i) + texts[i].c_str();
        const std::string key = "Root\\Key " + std::to_string(i) + " °C \"q\"";
        EXPECT_EQ(Get(key, name), std::string(texts[i].c_str())) << i;
    }
    EXPECT_EQ(Get("Root", ""), "default");
    EXPECT_EQ(SubKeys("Root").size(), texts.size());

    // One record per line, header first, no raw control characters, no temporary files.
    const std::string raw = ReadAll(file_);
    // rfind with position 0 is a starts-with check.
    EXPECT_EQ(raw.rfind("ddregistry 1\n", 0), 0u);
    const auto lines = std::count(raw.begin(), raw.end(), '\n');
    // With 16 texts: 1 header + "key Root" + Root's value + 16 key lines + 16 value lines = 35
    // lines. Each key holds exactly one value, and the implicitly created parent Root appears only
    // once.
    EXPECT_EQ(lines, 1 + 1 + 1 + 2 * static_cast<long>(texts.size()));  // header, Root, its value, keys+values
    // Only newline and tab may appear raw below 0x20, so CR, NUL, 0x01 and 0x1f must be escaped.
    // DEL (0x7f) and UTF-8 bytes at 0x80 and above pass this check raw.
    for (char c : raw) EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    // Only registry.txt has a lock beside it: the reads from the copy created no copy.txt.lock.
    EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"copy.txt", "registry.txt", "registry.txt.lock"}));
}

TEST_F(RegistryTest, SetValueReplacesAndKeepsOtherValues) {
    ASSERT_EQ(PlatRegSetValue("K", "a", "1"), S_OK);
    ASSERT_EQ(PlatRegSetValue("K", "b", "2"), S_OK);
    ASSERT_EQ(PlatRegSetValue("K", "a", "3"), S_OK);
    // A null name addresses the same default value as "".
    ASSERT_EQ(PlatRegSetValue("K", nullptr, "default"), S_OK);
    EXPECT_EQ(Get("K", "a"), "3");
    EXPECT_EQ(Get("K", "b"), "2");
    EXPECT_EQ(Get("K", ""), "default");
    EXPECT_EQ(Get("K", "A"), "<absent>");  // names compare exactly
    EXPECT_EQ(Get("k", "a"), "<absent>");  // so do keys
}

TEST_F(RegistryTest, SubKeysAreTheDirectChildrenSorted) {
    for (const char* key : {"A\\b", "A\\a\\x", "A\\a-z", "A\\c\\d\\e", "A\\B", "AB\\z", "Z"}) {
        ASSERT_EQ(PlatRegSetValue(key, "", "v"), S_OK) << key;
    }
    // Byte order puts "B" before lowercase letters and "a" before "a-z". "a" exists only as the
    // parent of "a\x", and "AB" is not a child of "A", so children are matched on whole path
    // parts, not on text prefixes.
    EXPECT_EQ(SubKeys("A"), (std::vector<std::string>{"B", "a", "a-z", "b", "c"}));
    EXPECT_EQ(SubKeys("A\\c"), (std::vector<std::string>{"d"}));
    EXPECT_EQ(SubKeys("A\\a\\x"), (std::vector<std::string>{}));
    EXPECT_EQ(SubKeys(""), (std::vector<std::string>{"A", "AB", "Z"}));
    // Parents created on the way are keys of their own, without values.
    EXPECT_EQ(Get("A\\c\\d", ""), "<absent>");
    std::vector<std::string> names;
    // S_OK rather than S_FALSE shows that the implicit parent exists as a key of its own.
    EXPECT_EQ(plat::RegSubKeys("A\\c\\d", names), S_OK);
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelowOnly) {
    for (const char* key : {"CLSID\\{A}\\InprocServer32", "CLSID\\{A}\\ProgID", "CLSID\\{A}x", "CLSID\\{B}"}) {
        // Each key's default value is its own path, so later reads show exactly which keys
        // survived.
        ASSERT_EQ(PlatRegSetValue(key, "", key), S_OK);
    }
    ASSERT_EQ(PlatRegSetValue("CLSID\\{A}", "", "top"), S_OK);
    // "{A}x" starts with the same text as the deleted key but is a sibling, and it must survive.
    EXPECT_EQ(PlatRegDeleteTree("CLSID\\{A}"), S_OK);
    EXPECT_EQ(SubKeys("CLSID"), (std::vector<std::string>{"{A}x", "{B}"}));
    EXPECT_EQ(Get("CLSID\\{A}", ""), "<absent>");
    EXPECT_EQ(Get("CLSID\\{A}\\InprocServer32", ""), "<absent>");
    EXPECT_EQ(Get("CLSID\\{A}x", ""), "CLSID\\{A}x");
    // A second delete of the same tree finds nothing and reports S_FALSE.
    EXPECT_EQ(PlatRegDeleteTree("CLSID\\{A}"), S_FALSE);
    EXPECT_EQ(PlatRegDeleteTree("CLSID"), S_OK);
    EXPECT_EQ(SubKeys(""), (std::vector<std::string>{}));
    // An emptied registry keeps its file with just the header; the file is not removed.
    EXPECT_EQ(ReadAll(file_), "ddregistry 1\n");
}

TEST_F(RegistryTest, MalformedKeyPathsAreRefused) {
    std::string v;
    std::vector<std::string> names;
    // Covers the empty path, a leading separator, a trailing separator, an empty middle part and a
    // lone separator. The empty path is skipped for reads because there it means the root.
    for (const char* key : {"", "\\A", "A\\", "A\\\\B", "\\"}) {
        EXPECT_EQ(PlatRegSetValue(key, "", "v"), E_INVALIDARG) << key;
        EXPECT_EQ(PlatRegDeleteTree(key), E_INVALIDARG) << key;
        if (*key) {
            EXPECT_EQ(plat::RegGetValue(key, "", v), E_INVALIDARG) << key;
            EXPECT_EQ(plat::RegSubKeys(key, names), E_INVALIDARG) << key;
        }
    }
    EXPECT_EQ(PlatRegSetValue(nullptr, "", "v"), E_INVALIDARG);
    // Argument checks come in three kinds: a null key is E_INVALIDARG, a null value is E_POINTER,
    // and a null name is allowed (it means the default value).
    EXPECT_EQ(PlatRegSetValue("A", "", nullptr), E_POINTER);
    EXPECT_EQ(PlatSetRegistryFile(""), E_INVALIDARG);
    EXPECT_EQ(PlatSetRegistryFile(nullptr), E_INVALIDARG);
    // None of the refused calls created the file.
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(RegistryTest, DamagedFileIsReportedWithItsLineAndNeverOverwritten) {
    struct Case {
        const char* what;
        std::string content;
        int line;
    };
    const std::vector<Case> cases = {
        {"empty file", "", 1},
        {"no header", "key\tA\n", 1},
        {"other version", "ddregistry 2\nkey\tA\n", 1},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0", 9), 1},
        {"value before key", "ddregistry 1\nvalue\t\tx\n", 2},
        {"unknown record", "ddregistry 1\nkey\tA\nvalu\t\tx\n", 3},
        {"key with value fields", "ddregistry 1\nkey\tA\tB\n", 2},
        {"value missing text", "ddregistry 1\n# comment\n\nkey\tA\nvalue\tname\n", 5},
        {"bad escape", "ddregistry 1\nkey\tA\nvalue\t\t%G1\n", 3},
        {"cut escape", "ddregistry 1\nkey\tA\nvalue\t\tab%4\n", 3},
        {"raw control character", "ddregistry 1\nkey\tA\nvalue\t\ta\x01z\n", 3},
        {"empty key part", "ddregistry 1\nkey\tA\\\\B\n", 2},
        {"duplicate value", "ddregistry 1\nkey\tA\nvalue\tn\t1\nkey\tB\nkey\tA\nvalue\tn\t2\n", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file, so only the current case's content is being parsed.
        WriteAll(file_, c.content);
        std::string v = "untouched";
        EXPECT_EQ(plat::RegGetValue("A", "", v), E_REGISTRY_FILE);
        EXPECT_EQ(v, "untouched");
        const plat::ErrorInfo info = plat::GetErrorInfo();
        EXPECT_EQ(info.code, E_REGISTRY_FILE);
        // The message format is "<path>, line N:", which points a user at the exact line to fix.
        EXPECT_NE(info.description.find(file_.string() + ", line " + std::to_string(c.line) + ":"), std::string::npos)
            << info.description;

        EXPECT_EQ(PlatRegSetValue("A", "", "new"), E_REGISTRY_FILE);
        EXPECT_EQ(PlatRegDeleteTree("A"), E_REGISTRY_FILE);
        std::vector<std::string> names;
        EXPECT_EQ(plat::RegSubKeys("", names), E_REGISTRY_FILE);
        // A damaged file is never rewritten, whether by SetValue, DeleteTree or the reads.
        EXPECT_EQ(ReadAll(file_), c.content);
        // Exactly the file and its lock: no temporary or backup file is left beside them.
        EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"registry.txt", "registry.txt.lock"}));
    }
}

TEST_F(RegistryTest, HandEditedFilesWithCommentsAndCrlfLineEndsRead) {
    // The line ends are CRLF and the file has a comment and a blank line. In the value, "%5C"
    // decodes to a backslash and "%25" to a percent sign.
    WriteAll(file_, "ddregistry 1\r\n# written by hand\r\n\r\nkey\tA\\B\r\nvalue\t\tC:%5Cx %25\r\n");
    EXPECT_EQ(Get("A\\B", ""), "C:\\x %");
    EXPECT_EQ(SubKeys("A"), (std::vector<std::string>{"B"}));
}

TEST_F(RegistryTest, UnwritableLocationFailsTheChangeWithError) {
    const fs::path nowhere = dir_ / "no-such-folder" / "registry.txt";
    // Choosing a path inside a missing folder succeeds. The error only comes with the first
    // change, and the folder is not created for it.
    ASSERT_EQ(PlatSetRegistryFile(nowhere.c_str()), S_OK);
    EXPECT_EQ(PlatRegSetValue("A", "", "x"), E_REGISTRY_FILE);
    EXPECT_NE(plat::GetErrorInfo().description.find(nowhere.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));

    // A folder where the file should be is an error, not an empty registry.
    ASSERT_EQ(PlatSetRegistryFile(dir_.c_str()), S_OK);
    std::string v;
    EXPECT_EQ(plat::RegGetValue("A", "", v), E_REGISTRY_FILE);
}


// Anything but a regular file where the registry belongs is refused before it is opened
// for reading (a FIFO would keep the reader waiting for a writer for ever) and is never
// replaced by a change.
TEST_F(RegistryTest, ARegistryThatIsNoRegularFileIsRefusedWithoutWaiting) {
    // A FIFO at the registry path, which would block a plain open for reading until some writer
    // appeared.
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    // Runs `call` on a thread of its own for at most five seconds: the code and its error
    // text. A reader still waiting then is let go by a writer that opens and closes the FIFO.
    auto bounded = [&](const char* what, auto call) -> std::pair<HRESULT, std::string> {
        auto done = std::async(std::launch::async, [&] {
            const HRESULT hr = call();
            return std::pair<HRESULT, std::string>(hr, plat::GetErrorInfo().description);
        });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << what << " waited on the FIFO";
            while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
                const int fd = ::open(file_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            }
        }
        return done.get();
    };
    std::string v;
    // Both bounded calls run one after the other while the initializer list is built, before the
    // loop checks either of them.
    for (const auto& [hr, text] : {bounded("a read", [&] { return plat::RegGetValue("A", "", v); }),
                                   bounded("a change", [&] { return PlatRegSetValue("A", "", "x"); })}) {
        EXPECT_EQ(hr, E_REGISTRY_FILE);
        EXPECT_NE(text.find(file_.string() + " is not a regular file"), std::string::npos) << text;
    }
    // symlink_status looks at the path itself: the FIFO is still there, not replaced by a regular
    // file.
    EXPECT_EQ(fs::symlink_status(file_).type(), fs::file_type::fifo);
}

// ---- line ends, hand edits, links, permissions ----

TEST_F(RegistryTest, CommentsBlankLinesAndOrderOfAHandEditedFileSurviveChanges) {
    // Only B's value line ends in CRLF, so the expected output below shows which line ends were
    // kept.
    WriteAll(file_,
             "ddregistry 1\n"
             "# Classes of the test, edited by hand\n"
             "\n"
             "key\tB\n"
             "value\tb\t1\r\n"
             "# the next key is kept apart\n"
             "\n"
             "key\tD\n"
             "value\t\tkeep\n"
             "# trailing note\n");
    ASSERT_EQ(PlatRegSetValue("B", "b", "2"), S_OK);      // replaced in place, its CRLF kept
    ASSERT_EQ(PlatRegSetValue("B", "a", "0"), S_OK);      // sorted before b
    ASSERT_EQ(PlatRegSetValue("C\\x", "", "new"), S_OK);  // new keys above D's comment
    ASSERT_EQ(PlatRegSetValue("E", "", "last"), S_OK);    // after everything
    ASSERT_EQ(PlatRegSetValue("A", "", "first"), S_OK);   // before B's comment
    // New keys go in sorted order directly before the comments and blank lines that precede the
    // next existing key, so "A" lands above the first comment and "C", with its implicit parent
    // line, above D's comment. "E" sorts after every key and goes after the trailing note.
    EXPECT_EQ(ReadAll(file_),
              "ddregistry 1\n"
              "key\tA\n"
              "value\t\tfirst\n"
              "# Classes of the test, edited by hand\n"
              "\n"
              "key\tB\n"
              "value\ta\t0\n"
              "value\tb\t2\r\n"
              "key\tC\n"
              "key\tC\\x\n"
              "value\t\tnew\n"
              "# the next key is kept apart\n"
              "\n"
              "key\tD\n"
              "value\t\tkeep\n"
              "# trailing note\n"
              "key\tE\n"
              "value\t\tlast\n");
    ASSERT_EQ(PlatRegDeleteTree("C"), S_OK);
    ASSERT_EQ(PlatRegDeleteTree("B"), S_OK);
    // Deleting removes only the key and value lines of the deleted trees. The comments and blank
    // lines that stood around B and C stay in place.
    EXPECT_EQ(ReadAll(file_),
              "ddregistry 1\n"
              "key\tA\n"
              "value\t\tfirst\n"
              "# Classes of the test, edited by hand\n"
              "\n"
              "# the next key is kept apart\n"
              "\n"
              "key\tD\n"
              "value\t\tkeep\n"
              "# trailing note\n"
              "key\tE\n"
              "value\t\tlast\n");
}

TEST_F(RegistryTest, AFileCutInsideALineIsRefusedWithFileAndLine) {
    struct Case {
        const char* what;
        std::string content;
        int line;
    };
    // Each case lacks its final newline. The reported line is the last, unfinished one, and the
    // message says "cut short".
    const Case cases[] = {
        {"header without line end", "ddregistry 1", 1},
        {"key cut short", "ddregistry 1\nkey\tCLSID\\{A}\nkey\tCLSID\\{A}\\Inproc", 3},
        {"value cut short", "ddregistry 1\nkey\tA\nvalue\t\t/usr/lib/libx", 3},
        {"comment without line end", "ddregistry 1\nkey\tA\n# note", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(file_, c.content);
        std::string v;
        EXPECT_EQ(plat::RegGetValue("A", "", v), E_REGISTRY_FILE);
        const std::string description = plat::GetErrorInfo().description;
        EXPECT_NE(description.find(file_.string() + ", line " + std::to_string(c.line) + ":"), std::string::npos)
            << description;
        EXPECT_NE(description.find("cut short"), std::string::npos) << description;
        EXPECT_EQ(PlatRegSetValue("A", "", "x"), E_REGISTRY_FILE);
        // The partial file is left exactly as it was.
        EXPECT_EQ(ReadAll(file_), c.content);
    }
}

TEST_F(RegistryTest, ChangesGoThroughALinkToItsTargetAndKeepTheMode) {
    fs::create_directory(dir_ / "real");
    const fs::path target = dir_ / "real" / "registry";
    WriteAll(target, "ddregistry 1\n");
    // Mode 0640, which the change must carry over to the rewritten target.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir_ / "link";
    // The link target is relative, so the code must resolve it from the link's folder, not from
    // the working directory.
    fs::create_symlink("real/registry", link);  // relative to the link's folder
    ASSERT_EQ(PlatSetRegistryFile(link.c_str()), S_OK);

    ASSERT_EQ(PlatRegSetValue("A", "", "x"), S_OK);
    // The link itself stays a link; only the file it points to gets the new content.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadAll(target), "ddregistry 1\nkey\tA\nvalue\t\tx\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The lock lives beside the target, where every path to the file finds it.
    EXPECT_EQ(DirEntries(dir_ / "real"), (std::vector<std::string>{"registry", "registry.lock"}));

    // A dangling link: the first change creates its target.
    const fs::path later = dir_ / "real" / "later";
    // The link points to an absolute path that does not exist yet.
    fs::create_symlink(later, dir_ / "dangling");
    ASSERT_EQ(PlatSetRegistryFile((dir_ / "dangling").c_str()), S_OK);
    ASSERT_EQ(PlatRegSetValue("B", "", "y"), S_OK);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "dangling")));
    EXPECT_EQ(ReadAll(later), "ddregistry 1\nkey\tB\nvalue\t\ty\n");
}

// A read-only registry file is refused, not replaced (a rename would need only the
// folder's permission). The superuser may write any file, so as root the check runs in a
// child process that has given up its privileges.
TEST_F(RegistryTest, AFileTheUserMayNotWriteIsRefused) {
    // The file is made read-only while the folder allows everything, so a replace by rename would
    // succeed unless the file's own write permission is checked.
    const std::string content = "ddregistry 1\nkey\tA\n";
    WriteAll(file_, content);
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir_, fs::perms::all);  // the folder itself would allow the rename

    auto attempt = [&]() -> int {
        if (PlatRegSetValue("A", "", "x") != E_REGISTRY_FILE) return 1;
        const std::string d = plat::GetErrorInfo().description;
        if (d.find(file_.string()) == std::string::npos || d.find("not writable") == std::string::npos) return 2;
        if (PlatRegDeleteTree("A") != E_REGISTRY_FILE) return 3;
        return 0;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(attempt(), 0) << plat::GetErrorInfo().description;
    } else {
        // The child changes its group before its user, because after setuid to a non-root user it
        // could no longer change its group. _exit skips the destructors, so the child does not
        // delete the parent's temporary folder.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The exit code tells which step of attempt failed; 10 means the child could not drop its
        // privileges.
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: description, 3: delete not refused, 10: no setuid";
    }
    // In both branches, the parent checks afterwards that content and mode are unchanged.
    EXPECT_EQ(ReadAll(file_), content);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// ---- transactions and concurrent writers ----

TEST_F(RegistryTest, ATransactionWritesAllItsChangesAtOnceOrNothing) {
    ASSERT_EQ(PlatRegSetValue("Old", "", "1"), S_OK);
    const std::string before = ReadAll(file_);

    ASSERT_EQ(PlatRegBeginTransaction(), S_OK);
    ASSERT_EQ(PlatRegSetValue("New", "", "2"), S_OK);
    ASSERT_EQ(PlatRegDeleteTree("Old"), S_OK);
    // Reads inside the transaction see its pending changes, while the file keeps its old content
    // until commit.
    EXPECT_EQ(Get("New", ""), "2");  // the transaction sees its own changes
    EXPECT_EQ(Get("Old", ""), "<absent>");
    EXPECT_EQ(ReadAll(file_), before);  // the file does not, yet
    ASSERT_EQ(PlatRegCommitTransaction(), S_OK);
    // Both the new key and the deletion arrive in one write.
    EXPECT_EQ(ReadAll(file_), "ddregistry 1\nkey\tNew\nvalue\t\t2\n");

    // Abort, also from inside a nested transaction, writes nothing.
    const std::string committed = ReadAll(file_);
    ASSERT_EQ(PlatRegBeginTransaction(), S_OK);
    ASSERT_EQ(PlatRegSetValue("X", "", "3"), S_OK);
    ASSERT_EQ(PlatRegAbortTransaction(), S_OK);
    EXPECT_EQ(Get("X", ""), "<absent>");
    {
        // RegTransaction opens a transaction for its scope. The nested abort dooms the whole outer
        // transaction, so the outer Commit fails, which Boundary reports as E_FAIL with "aborted"
        // in the description.
        plat::RegTransaction outer;
        ASSERT_EQ(PlatRegSetValue("Y", "", "4"), S_OK);
        ASSERT_EQ(PlatRegBeginTransaction(), S_OK);
        ASSERT_EQ(PlatRegSetValue("Z", "", "5"), S_OK);
        ASSERT_EQ(PlatRegAbortTransaction(), S_OK);
        EXPECT_EQ(plat::Boundary("test", [&] { outer.Commit(); }), E_FAIL);
        EXPECT_NE(plat::GetErrorInfo().description.find("aborted"), std::string::npos);
    }
    {
        // No Commit is called, so leaving the scope aborts the transaction.
        plat::RegTransaction unfinished;  // ends by the destructor: abort
        ASSERT_EQ(PlatRegSetValue("W", "", "6"), S_OK);
    }
    // None of X, Y, Z or W reached the file.
    EXPECT_EQ(ReadAll(file_), committed);

    // Commit and abort without an open transaction are E_UNEXPECTED. Inside a transaction,
    // switching to another file is refused and the chosen file is kept.
    EXPECT_EQ(PlatRegCommitTransaction(), E_UNEXPECTED);
    EXPECT_EQ(PlatRegAbortTransaction(), E_UNEXPECTED);
    ASSERT_EQ(PlatRegBeginTransaction(), S_OK);
    EXPECT_EQ(PlatSetRegistryFile((dir_ / "other").c_str()), E_UNEXPECTED);
    ASSERT_EQ(PlatRegCommitTransaction(), S_OK);
    EXPECT_EQ(plat::RegistryFile(), file_.string());
}

TEST_F(RegistryTest, OtherThreadsWaitForAnOpenTransaction) {
    ASSERT_EQ(PlatRegBeginTransaction(), S_OK);
    ASSERT_EQ(PlatRegSetValue("A", "", "in transaction"), S_OK);
    std::string seen = "<absent>";
    // If the reader were not held back, it would find no file yet, get S_FALSE and leave seen as
    // "<absent>".
    std::thread reader([&] { plat::RegGetValue("A", "", seen); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // gives the reader a chance to read too early
    ASSERT_EQ(PlatRegCommitTransaction(), S_OK);
    reader.join();
    EXPECT_EQ(seen, "in transaction");
}

// What one self-registration of a library writes: several keys, several values each.
std::vector<std::array<std::string, 3>> Registration(const std::string& library) {
    std::vector<std::array<std::string, 3>> values;
    for (const char* cls : {"{11111111-0000-0000-0000-000000000001}", "{11111111-0000-0000-0000-000000000002}"}) {
        const std::string key = std::string("CLSID\\") + cls;
        values.push_back({key, "", "Class"});
        values.push_back({key + "\\InprocServer32", "", library});
        values.push_back({key + "\\InprocServer32", "ThreadingModel", "Apartment"});
        values.push_back({key + "\\ProgID", "", std::string("Test.") + cls});
        values.push_back({key + "\\VERSION", "", "1.0"});
        values.push_back({std::string("Test.") + cls + "\\CLSID", "", cls});
    }
    values.push_back({"TypeLib\\{22222222-0000-0000-0000-000000000001}\\1.0\\0\\linux", "", library});
    return values;
}

// Stops at the first value that is not S_OK.
bool Register(const std::string& library) {
    for (const auto& [key, name, value] : Registration(library)) {
        if (PlatRegSetValue(key.c_str(), name.c_str(), value.c_str()) != S_OK) return false;
    }
    return true;
}

// FAILED lets S_FALSE through, so unregistering something already absent still counts as success.
// Processes that unregister twice in a row rely on this.
bool Unregister() {
    for (const char* key : {"CLSID\\{11111111-0000-0000-0000-000000000001}",
                            "CLSID\\{11111111-0000-0000-0000-000000000002}",
                            "Test.{11111111-0000-0000-0000-000000000001}",
                            "Test.{11111111-0000-0000-0000-000000000002}", "TypeLib"}) {
        if (FAILED(PlatRegDeleteTree(key))) return false;
    }
    return true;
}

// Child processes that run `body(i)` at once. They are forked while the parent has no
// other thread (a child forked while another thread holds an allocator lock can hang in
// its first allocation, under the sanitizers in particular) and start together when
// Start() is called, so the parent may start threads of its own in between.
class Processes {
public:
    // Each child closes its copy of the write end, so when the parent closes its own, a child
    // still waiting reads end-of-file instead of hanging. Each child consumes one byte of the pipe
    // to start. If pipe() fails, no child is forked and Wait reports false.
    template <class F>
    Processes(int n, F&& body) {
        if (::pipe(go_) != 0) return;
        for (int i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(go_[1]);
                char c = 0;
                const bool started = ::read(go_[0], &c, 1) == 1;  // 0 bytes: the parent gave up
                ::_exit(started && body(i) ? 0 : 1);
            }
            if (pid < 0) break;
            children_.push_back(pid);
        }
        ::close(go_[0]);
    }
    // Waiting in the destructor closes the start pipe, so children that were never started see
    // end-of-file, exit with 1 and are reaped.
    ~Processes() { Wait(); }
    // Lets every child run.
    void Start() {
        const std::string go(children_.size(), 'g');
        // One byte per child, so each blocked reader takes one. A short write leaves started_
        // false, and Wait then reports failure.
        started_ = ::write(go_[1], go.data(), go.size()) == static_cast<ssize_t>(go.size());
    }
    // True when all were forked, started, and exited with 0.
    bool Wait() {
        // Closing the write end first releases any child that received no byte.
        if (go_[1] >= 0) {
            ::close(go_[1]);
            go_[1] = -1;
        }
        bool ok = started_ && !children_.empty();
        for (pid_t pid : children_) {
            int status = 0;
            // ok stays last in the && chain, so waitpid runs for every child even after one has
            // failed; putting it first would skip reaping the rest.
            ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
        }
        // Clearing the list makes the destructor's later Wait reap nothing.
        children_.clear();
        return ok;
    }

private:
    // -1 marks an end that is closed or was never opened.
    int go_[2] = {-1, -1};
    std::vector<pid_t> children_;
    bool started_ = false;
};

// Runs `body(i)` in `n` child processes at once; true when every child exited with 0.
template <class F>
bool InProcesses(int n, F&& body) {
    Processes children(n, std::forward<F>(body));
    children.Start();
    return children.Wait();
}

TEST_F(RegistryTest, ConcurrentRegistrationsLeaveTheFileOfOneRegistration) {
    const fs::path reference = dir_ / "reference";
    // A reference file written by one registration in this process gives the bytes that the
    // concurrent runs must produce exactly.
    ASSERT_EQ(PlatSetRegistryFile(reference.c_str()), S_OK);
    ASSERT_TRUE(Register("/lib/a.so"));
    const std::string expected = ReadAll(reference);

    // Value by value, without a transaction: no change may overwrite another's.
    ASSERT_EQ(PlatSetRegistryFile(file_.c_str()), S_OK);
    // Eight processes each set the same thirteen values. Any lost update or duplicated record
    // would make the file differ from the reference.
    EXPECT_TRUE(InProcesses(8, [](int) { return Register("/lib/a.so"); }));
    EXPECT_EQ(ReadAll(file_), expected);

    // Each process its own values: every one of them arrives.
    fs::remove(file_);
    EXPECT_TRUE(InProcesses(8, [](int i) {
        for (int j = 0; j < 8; ++j) {
            const std::string key = "P" + std::to_string(i) + "\\V" + std::to_string(j);
            if (PlatRegSetValue(key.c_str(), "", "x") != S_OK) return false;
        }
        return true;
    }));
    // 8 processes times 8 keys gives 64 values, and every one must survive the other processes'
    // read-modify-write cycles.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(Get("P" + std::to_string(i) + "\\V" + std::to_string(j), ""), "x") << i << " " << j;
        }
    }
}

TEST_F(RegistryTest, ConcurrentTransactionsAreSeenWholeOrNotAtAll) {
    const fs::path reference = dir_ / "reference";
    ASSERT_EQ(PlatSetRegistryFile(reference.c_str()), S_OK);
    ASSERT_TRUE(Register("/lib/a.so"));
    const std::string registered = ReadAll(reference);
    // The reference file now holds the unregistered state, the second allowed result.
    ASSERT_TRUE(Unregister());
    const std::string unregistered = ReadAll(reference);

    // Some processes register, others unregister, in turns; every state of the file that
    // a reader meets is one of the two.
    ASSERT_EQ(PlatSetRegistryFile(file_.c_str()), S_OK);
    // Forked before the reader thread is started, as Processes requires. (i + round) % 2
    // alternates both across processes and across rounds, giving 24 transactions in all.
    Processes writers(6, [](int i) {
        for (int round = 0; round < 4; ++round) {
            if (PlatRegBeginTransaction() != S_OK) return false;
            const bool changed = (i + round) % 2 ? Register("/lib/a.so") : Unregister();
            if (!changed || PlatRegCommitTransaction() != S_OK) return false;
        }
        return true;
    });
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread reader([&] {
        while (!done) {
            std::string now = ReadAll(file_);
            // An empty read is skipped because the file may not exist yet when the reader starts.
            if (!now.empty() && now != registered && now != unregistered) seen.push_back(std::move(now));
        }
    });
    writers.Start();
    const bool ok = writers.Wait();
    done = true;
    reader.join();
    EXPECT_TRUE(ok);
    // The message, including seen.front(), is only built when the expectation fails, and then seen
    // has at least one entry.
    EXPECT_TRUE(seen.empty()) << seen.size() << " partial states, the first:\n" << seen.front();
    const std::string last = ReadAll(file_);
    EXPECT_TRUE(last == registered || last == unregistered) << last;
}

}  // namespace
