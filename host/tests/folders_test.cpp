/*
 * Tests how the data and cache folders are resolved from the XDG variables, with a fallback to
 * HOME or the user database, and how ensure_folder and os_error_text report their results. EnvVar
 * saves one environment variable, changes it, and puts it back when the guard goes out of scope.
 * FoldersTest gives each test a fresh temporary folder made by mkdtemp and removed afterwards. The
 * cases check that resolving a folder never creates it, that ensure_folder builds missing parents
 * and accepts an existing folder, and that a regular file in the way produces a message carrying
 * the system's error number.
 */
#include "core/folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace rivori::core;

// Sets (or unsets) one environment variable for the length of a test.
class EnvVar {
public:
    // The earlier value is saved before anything changes, so the destructor can restore it; a
    // variable that was unset before is unset again afterwards rather than left empty.
    EnvVar(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvVar() {
        if (m_old) setenv(m_name, m_old->c_str(), 1);
        else unsetenv(m_name);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Kept as a bare pointer, so the name must outlive the guard; every caller here passes a
    // string literal.
    const char* m_name;
    std::optional<std::string> m_old;
};

class FoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six trailing X characters in place, which is why the pattern is
        // held in a writable std::string and m_root is set only after the call.
        std::string pattern = (fs::temp_directory_path() / "rivori-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { fs::remove_all(m_root); }
    fs::path m_root;
};

struct XdgCase {
    const char* label;
    std::optional<std::string> xdg;  // value of the XDG variable; "@" stands for the test's folder
    // True when both folders should sit directly in the test folder, false when they should fall
    // back under HOME.
    bool uses_xdg;
};

TEST_F(FoldersTest, XdgFoldersFollowTheVariableOnlyWhenItIsAnAbsolutePath) {
    const XdgCase cases[] = {
        {"absolute", "@", true},
        {"unset", std::nullopt, false},
        {"empty", "", false},
        {"relative", "relative/share", false},
    };
    const fs::path home = m_root / "home";
    EnvVar home_var("HOME", home.string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The "@" marker becomes m_root here because the temporary path is only known at run time.
        const std::optional<std::string> value = c.xdg && *c.xdg == "@" ? std::optional(m_root.string()) : c.xdg;
        EnvVar data_var("XDG_DATA_HOME", value);
        EnvVar cache_var("XDG_CACHE_HOME", value);
        auto data = data_folder();
        auto cache = cache_folder();
        ASSERT_TRUE(data.ok()) << data.error().message;
        ASSERT_TRUE(cache.ok()) << cache.error().message;
        EXPECT_EQ(data.value(), (c.uses_xdg ? m_root : home / ".local/share") / "com.vezodarevuv.rivori");
        EXPECT_EQ(cache.value(), (c.uses_xdg ? m_root : home / ".cache") / "com.vezodarevuv.rivori");
    }
    // HOME names a path that nothing ever makes, so its absence shows that neither resolve call
    // created a folder.
    EXPECT_FALSE(fs::exists(home)) << "resolving a folder must not create it";
    EXPECT_FALSE(fs::exists(m_root / "com.vezodarevuv.rivori"));
}

TEST_F(FoldersTest, WithoutHomeTheUserDatabaseNamesTheHomeFolder) {
    passwd* entry = getpwuid(getuid());
    // Without an absolute home in the user database there is nothing to compare against, so the
    // test is skipped rather than failed.
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') GTEST_SKIP() << "no passwd entry";
    const fs::path expected = fs::path(entry->pw_dir) / ".local/share/com.vezodarevuv.rivori";
    EnvVar data_var("XDG_DATA_HOME", std::nullopt);
    // Both an unset HOME and a relative one must be passed over in favour of the user database
    // entry.
    for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("rel")}) {
        EnvVar home_var("HOME", home);
        auto data = data_folder();
        ASSERT_TRUE(data.ok()) << data.error().message;
        EXPECT_EQ(data.value(), expected);
    }
}

TEST_F(FoldersTest, EnsureFolderCreatesMissingParentsAndAcceptsAnExistingFolder) {
    const fs::path folder = m_root / "a" / "b" / "com.vezodarevuv.rivori";
    ASSERT_TRUE(ensure_folder(folder).ok());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(ensure_folder(folder).ok());
}

TEST_F(FoldersTest, EnsureFolderFailsWithTheSystemsMessageWhereAFileBlocksThePath) {
    std::ofstream(m_root / "plain") << "x";
    // The first path needs a file as its parent and the second names the file itself; both must
    // fail, and the file must be left as it was.
    for (const fs::path& folder : {m_root / "plain" / "sub", m_root / "plain"}) {
        SCOPED_TRACE(folder.string());
        auto made = ensure_folder(folder);
        ASSERT_FALSE(made.ok());
        EXPECT_NE(made.error().message.find("(os error "), std::string::npos) << made.error().message;
    }
    EXPECT_TRUE(fs::is_regular_file(m_root / "plain"));
}

TEST(OsErrorText, NamesTheSystemsDescriptionAndTheNumber) {
    EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
