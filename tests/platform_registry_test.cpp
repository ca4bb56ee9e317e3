#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/errorinfo.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

std::vector<std::string> DirEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "ddreg-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        file_ = dir_ / "registry.txt";
        ASSERT_EQ(PlatSetRegistryFile(file_.c_str()), S_OK);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Get(const std::string& key, const std::string& name) {
        std::string v = "<absent>";
        EXPECT_TRUE(SUCCEEDED(plat::RegGetValue(key, name, v)));
        return v;
    }
    std::vector<std::string> SubKeys(const std::string& key) {
        std::vector<std::string> names;
        EXPECT_TRUE(SUCCEEDED(plat::RegSubKeys(key, names)));
        return names;
    }

    fs::path dir_;
    fs::path file_;
};

// Runs first in its file; when another test of the process chose a file already, there
// is nothing left to check.
TEST(RegistryUnset, CallsBeforeAFileIsChosenFailWithAClearError) {
    if (!plat::RegistryFile().empty()) GTEST_SKIP() << "a registry file was chosen earlier in this process";
    std::string v;
    EXPECT_EQ(plat::RegGetValue("A", "", v), E_REGISTRY_FILE);
    EXPECT_NE(plat::GetErrorInfo().description.find("PlatSetRegistryFile"), std::string::npos);
    EXPECT_EQ(PlatRegSetValue("A", "", "x"), E_REGISTRY_FILE);
    EXPECT_EQ(PlatRegDeleteTree("A"), E_REGISTRY_FILE);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistryAndReadsDoNotCreateIt) {
    std::string v = "untouched";
    EXPECT_EQ(plat::RegGetValue("CLSID\\{X}", "", v), S_FALSE);
    EXPECT_EQ(v, "untouched");
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(plat::RegSubKeys("CLSID", names), S_FALSE);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(plat::RegSubKeys("", names), S_OK);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(PlatRegDeleteTree("CLSID"), S_FALSE);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(plat::RegistryFile(), file_.string());
}

TEST_F(RegistryTest, AnyTextRoundTripsThroughTheFile) {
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
        const std::string key = "Root\\Key " + std::to_string(i) + " °C \"q\"";
        ASSERT_EQ(PlatRegSetValue(key.c_str(), name.c_str(), texts[i].c_str()), S_OK) << i;
    }
    ASSERT_EQ(PlatRegSetValue("Root", "", "default"), S_OK);

    // Read back from a copy: nothing is cached in memory.
    const fs::path copy = dir_ / "copy.txt";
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
    EXPECT_EQ(raw.rfind("ddregistry 1\n", 0), 0u);
    const auto lines = std::count(raw.begin(), raw.end(), '\n');
    EXPECT_EQ(lines, 1 + 1 + 1 + 2 * static_cast<long>(texts.size()));  // header, Root, its value, keys+values
    for (char c : raw) EXPECT_TRUE(c == '\n' || c == '\t' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"copy.txt", "registry.txt"}));
}

TEST_F(RegistryTest, SetValueReplacesAndKeepsOtherValues) {
    ASSERT_EQ(PlatRegSetValue("K", "a", "1"), S_OK);
    ASSERT_EQ(PlatRegSetValue("K", "b", "2"), S_OK);
    ASSERT_EQ(PlatRegSetValue("K", "a", "3"), S_OK);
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
    EXPECT_EQ(SubKeys("A"), (std::vector<std::string>{"B", "a", "a-z", "b", "c"}));
    EXPECT_EQ(SubKeys("A\\c"), (std::vector<std::string>{"d"}));
    EXPECT_EQ(SubKeys("A\\a\\x"), (std::vector<std::string>{}));
    EXPECT_EQ(SubKeys(""), (std::vector<std::string>{"A", "AB", "Z"}));
    // Parents created on the way are keys of their own, without values.
    EXPECT_EQ(Get("A\\c\\d", ""), "<absent>");
    std::vector<std::string> names;
    EXPECT_EQ(plat::RegSubKeys("A\\c\\d", names), S_OK);
}

TEST_F(RegistryTest, DeleteTreeRemovesTheKeyAndEverythingBelowOnly) {
    for (const char* key : {"CLSID\\{A}\\InprocServer32", "CLSID\\{A}\\ProgID", "CLSID\\{A}x", "CLSID\\{B}"}) {
        ASSERT_EQ(PlatRegSetValue(key, "", key), S_OK);
    }
    ASSERT_EQ(PlatRegSetValue("CLSID\\{A}", "", "top"), S_OK);
    EXPECT_EQ(PlatRegDeleteTree("CLSID\\{A}"), S_OK);
    EXPECT_EQ(SubKeys("CLSID"), (std::vector<std::string>{"{A}x", "{B}"}));
    EXPECT_EQ(Get("CLSID\\{A}", ""), "<absent>");
    EXPECT_EQ(Get("CLSID\\{A}\\InprocServer32", ""), "<absent>");
    EXPECT_EQ(Get("CLSID\\{A}x", ""), "CLSID\\{A}x");
    EXPECT_EQ(PlatRegDeleteTree("CLSID\\{A}"), S_FALSE);
    EXPECT_EQ(PlatRegDeleteTree("CLSID"), S_OK);
    EXPECT_EQ(SubKeys(""), (std::vector<std::string>{}));
    EXPECT_EQ(ReadAll(file_), "ddregistry 1\n");
}

TEST_F(RegistryTest, MalformedKeyPathsAreRefused) {
    std::string v;
    std::vector<std::string> names;
    for (const char* key : {"", "\\A", "A\\", "A\\\\B", "\\"}) {
        EXPECT_EQ(PlatRegSetValue(key, "", "v"), E_INVALIDARG) << key;
        EXPECT_EQ(PlatRegDeleteTree(key), E_INVALIDARG) << key;
        if (*key) {
            EXPECT_EQ(plat::RegGetValue(key, "", v), E_INVALIDARG) << key;
            EXPECT_EQ(plat::RegSubKeys(key, names), E_INVALIDARG) << key;
        }
    }
    EXPECT_EQ(PlatRegSetValue(nullptr, "", "v"), E_INVALIDARG);
    EXPECT_EQ(PlatRegSetValue("A", "", nullptr), E_POINTER);
    EXPECT_EQ(PlatSetRegistryFile(""), E_INVALIDARG);
    EXPECT_EQ(PlatSetRegistryFile(nullptr), E_INVALIDARG);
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
        WriteAll(file_, c.content);
        std::string v = "untouched";
        EXPECT_EQ(plat::RegGetValue("A", "", v), E_REGISTRY_FILE);
        EXPECT_EQ(v, "untouched");
        const plat::ErrorInfo info = plat::GetErrorInfo();
        EXPECT_EQ(info.code, E_REGISTRY_FILE);
        EXPECT_NE(info.description.find(file_.string() + ", line " + std::to_string(c.line) + ":"), std::string::npos)
            << info.description;

        EXPECT_EQ(PlatRegSetValue("A", "", "new"), E_REGISTRY_FILE);
        EXPECT_EQ(PlatRegDeleteTree("A"), E_REGISTRY_FILE);
        std::vector<std::string> names;
        EXPECT_EQ(plat::RegSubKeys("", names), E_REGISTRY_FILE);
        EXPECT_EQ(ReadAll(file_), c.content);
        EXPECT_EQ(DirEntries(dir_), (std::vector<std::string>{"registry.txt"}));
    }
}

TEST_F(RegistryTest, HandEditedFilesWithCommentsAndCrlfLineEndsRead) {
    WriteAll(file_, "ddregistry 1\r\n# written by hand\r\n\r\nkey\tA\\B\r\nvalue\t\tC:%5Cx %25\r\n");
    EXPECT_EQ(Get("A\\B", ""), "C:\\x %");
    EXPECT_EQ(SubKeys("A"), (std::vector<std::string>{"B"}));
}

TEST_F(RegistryTest, UnwritableLocationFailsTheChangeWithError) {
    const fs::path nowhere = dir_ / "no-such-folder" / "registry.txt";
    ASSERT_EQ(PlatSetRegistryFile(nowhere.c_str()), S_OK);
    EXPECT_EQ(PlatRegSetValue("A", "", "x"), E_REGISTRY_FILE);
    EXPECT_NE(plat::GetErrorInfo().description.find(nowhere.string()), std::string::npos);
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));

    // A folder where the file should be is an error, not an empty registry.
    ASSERT_EQ(PlatSetRegistryFile(dir_.c_str()), S_OK);
    std::string v;
    EXPECT_EQ(plat::RegGetValue("A", "", v), E_REGISTRY_FILE);
}

}  // namespace
