/*
 * Checks DataFile, which keeps one text in a folder as rivori-data.json with a
 * rivori-data.bak.json backup, writing through temporary files. The tests cover load and save
 * round trips, falling back to the backup, keeping unusable files aside under stamped names,
 * private modes, crashes and concurrent writers. They also cover the commands
 * register_datafile_commands adds to a CommandRegistry, where load_store's answer gives the page a
 * generation that save_store checks. OrdinaryUser makes permission failures real when running as
 * root. UiQueue and ReadGate stand in for the UI thread and a slow disk, so the order of worker
 * tasks and answers can be controlled.
 */
#include "core/datafile.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/folders.h"
#include "core/serial_worker.h"

namespace {

namespace fs = std::filesystem;
using namespace rivori::core;

// The names DataFile uses inside its folder. The tests read and plant these files directly to see
// and shape what it does.
constexpr const char* data_name = "rivori-data.json";
constexpr const char* backup_name = "rivori-data.bak.json";
constexpr const char* temp_name = "rivori-data.tmp";

// Root reads every file whatever its mode, so permission failures are only real for another
// file-system user. As root, this switches file access (this thread only) to an ordinary user
// that owns the test folder; as an ordinary user it does nothing.
class OrdinaryUser {
public:
    // Files handed over are chowned to these fixed ids, and file access switches to them.
    static constexpr uid_t uid = 54321;
    static constexpr gid_t gid = 54321;

    /** Hands the folder (with all it holds when recursive) to the ordinary user. */
    OrdinaryUser(const fs::path& folder, bool recursive) {
        // An ordinary user already meets file permissions, so there is nothing to switch.
        if (geteuid() != 0) return;
        // If any chown fails, the ids are left as root. permissions_apply() then reports false,
        // and the tests that need it skip.
        if (::chown(folder.c_str(), uid, gid) != 0) return;
        if (recursive)
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (::lchown(entry.path().c_str(), uid, gid) != 0) return;
        // setfsgid and setfsuid change only the ids used for file access, and only for the calling
        // thread, so other threads and the effective uid keep root.
        setfsgid(gid);
        setfsuid(uid);
    }
    ~OrdinaryUser() { leave(); }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    /** Whether file permissions now apply to this process. */
    static bool permissions_apply() { return setfsuid(static_cast<uid_t>(-1)) != 0; }
    // Safe to call twice. The destructor calls it again after an explicit leave().
    void leave() {
        if (geteuid() != 0) return;
        setfsuid(0);
        setfsgid(0);
    }
};

// Answers nullopt when the path is absent or cannot be opened. As a side effect, it gives owner
// read and write back to a regular file the test made unreadable, so a check run after leave() can
// still see its bytes.
std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in && fs::is_regular_file(path)) {
        // A file made unreadable by the test itself.
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        in.open(path, std::ios::binary);
    }
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // ASSERT in a void helper only returns from the helper. The failure is still recorded against
    // the running test.
    ASSERT_TRUE(out.good()) << path;
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so it needs the writable buffer of the string.
        std::string pattern = (fs::temp_directory_path() / "rivori-datafile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // The folder sits two levels under the temporary root. This lets a test block its creation
        // with a file at "share", or wipe "share" between cases.
        m_folder = m_root / "share" / "com.vezodarevuv.rivori";
    }
    void TearDown() override {
        // File access goes back to root before cleanup, so files left with no permissions by
        // another uid can still be removed.
        if (geteuid() == 0) {
            setfsuid(0);
            setfsgid(0);
        }
        std::error_code ignored;
        // The error_code overload keeps a cleanup failure from throwing out of TearDown.
        fs::remove_all(m_root, ignored);
    }

    fs::path at(const std::string& name) const { return m_folder / name; }
    std::optional<std::string> file(const std::string& name) const { return read_bytes(at(name)); }
    void put(const std::string& name, const std::string& bytes) {
        fs::create_directories(m_folder);
        write_bytes(at(name), bytes);
    }
    // Sorted so comparisons do not depend on the order of the directory listing.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    // Whether some file directly in the folder holds exactly these bytes.
    bool folder_holds(const std::string& bytes) const {
        for (const auto& entry : fs::directory_iterator(m_folder)) {
            // symlink_status keeps a link from being followed. Folders and FIFOs are skipped too,
            // since opening a FIFO would block.
            if (!fs::is_regular_file(fs::symlink_status(entry.path()))) continue;
            if (read_bytes(entry.path()) == bytes) return true;
        }
        return false;
    }

    fs::path m_root;
    fs::path m_folder;
};

// ---------------------------------------------------------------- the plain load and save

TEST_F(DataFileTest, FirstStartAnswersEmptyAndTheFirstSaveMakesNoBackup) {
    // A missing data file answers "" and creates the folder. The first save has nothing to copy,
    // so only the data file exists afterwards.
    DataFile store(m_folder);
    auto loaded = store.load();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded.value(), "");
    EXPECT_TRUE(fs::is_directory(m_folder)) << "the first load creates the missing folder";
    ASSERT_TRUE(store.save("{\"version\":1}").ok());
    EXPECT_EQ(names(), std::vector<std::string>{data_name});
    EXPECT_EQ(file(data_name), "{\"version\":1}");
}

TEST_F(DataFileTest, TheUsersDataFolderIsResolvedAnewForEveryCall) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    // Built from the folder function rather than a path, so the folder is resolved on each call.
    // The save lands under "first", and the load looks under "second", where it finds nothing and
    // creates the folder.
    DataFile store(data_folder);
    setenv("XDG_DATA_HOME", (m_root / "first").c_str(), 1);
    const bool saved_first = store.save("{\"n\":1}").ok();
    setenv("XDG_DATA_HOME", (m_root / "second").c_str(), 1);
    const auto loaded_second = store.load();
    // The environment is restored before any check, so a failing expectation cannot leave
    // XDG_DATA_HOME changed for later tests.
    if (saved) setenv("XDG_DATA_HOME", saved->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");

    EXPECT_TRUE(saved_first);
    EXPECT_EQ(read_bytes(m_root / "first/com.vezodarevuv.rivori" / data_name), "{\"n\":1}");
    EXPECT_EQ(loaded_second.value(), "");
    EXPECT_TRUE(fs::is_directory(m_root / "second/com.vezodarevuv.rivori"));
}

TEST_F(DataFileTest, TextsRoundTripByteForByte) {
    const std::string texts[] = {
        "{}",
        "{\"note\":\"Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAF" "ef \xF0\x9F\x98\x80\"}",
        "{\r\n  \"lines\": \"windows\"\r\n}\n",
        std::string("{\"nul\":\"a\0b\"}", 14),
    };
    DataFile store(m_folder);
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(store.save(text).ok());
        EXPECT_EQ(file(data_name), text);
        // A fresh DataFile reads from disk, so the round trip cannot come from anything kept in
        // memory.
        EXPECT_EQ(DataFile(m_folder).load().value(), text);
    }
}

TEST_F(DataFileTest, SavingTwiceKeepsTheFirstTextInTheBackupAndLeavesNoTemporaryFile) {
    DataFile store(m_folder);
    ASSERT_TRUE(store.save("{\"n\":1}").ok());
    // The second save rotates the first text into the backup. names() then shows that no temporary
    // file is left.
    ASSERT_TRUE(store.save("{\"n\":2}").ok());
    EXPECT_EQ(file(data_name), "{\"n\":2}");
    EXPECT_EQ(file(backup_name), "{\"n\":1}");
    EXPECT_EQ(names(), (std::vector<std::string>{backup_name, data_name}));
}

// When the backup's text was answered, the next save replaces only the data file. The backup stays
// as it was and nothing is set aside.
TEST_F(DataFileTest, AMissingDataFileFallsBackToTheBackupWhichTheNextSaveLeavesAlone) {
    put(backup_name, "{\"from\":\"backup\"}");
    DataFile store(m_folder);
    EXPECT_EQ(store.load().value(), "{\"from\":\"backup\"}");
    ASSERT_TRUE(store.save("{\"n\":1}").ok());
    EXPECT_EQ(file(data_name), "{\"n\":1}");
    EXPECT_EQ(file(backup_name), "{\"from\":\"backup\"}");
    EXPECT_TRUE(store.set_aside().empty());
}

TEST_F(DataFileTest, ADataFileOfOnlyWhiteSpaceCountsAsAbsent) {
    // Any mix of white space counts as no file. The load answers "" without a backup, or the
    // backup's text when one appears, and keeps no copy aside.
    const std::string blank = " \n\t\r\n  \xC2\xA0";
    put(data_name, blank);
    DataFile store(m_folder);
    EXPECT_EQ(store.load().value(), "") << "no backup yet";
    put(backup_name, "{\"from\":\"backup\"}");
    EXPECT_EQ(store.load().value(), "{\"from\":\"backup\"}");
    EXPECT_TRUE(store.set_aside().empty());
}

// Each kind of unusable data file must leave the backup holding the good text after a save, even
// though the save rotates the data file.
TEST_F(DataFileTest, ABlankOrUnreadableDataFileIsNeverCopiedOverAGoodBackup) {
    const std::string good = "{\"tasks\":[\"lezen\",\"rekenen\"]}";
    struct Case {
        const char* name;
        std::string data;
        bool unreadable;  // no permission to read it
    } cases[] = {
        {"empty", "", false},
        {"white space", " \n\t\r\n  \xC2\xA0", false},
        {"not UTF-8", "{\"note\":\"caf\xE9\"}", false},
        {"no permission", "{\"tasks\":[\"geheim\"]}", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root / "share");
        put(data_name, c.data);
        put(backup_name, good);
        if (c.unreadable) fs::permissions(at(data_name), fs::perms::none);
        // Constructed after the files exist, so the recursive chown hands them to the ordinary
        // user. The file with mode none then really cannot be read.
        OrdinaryUser user(m_root, true);
        // Without enforced permissions the unreadable case would load fine, so it is skipped
        // rather than tested falsely.
        if (c.unreadable && !OrdinaryUser::permissions_apply()) continue;
        DataFile store(m_folder);
        EXPECT_EQ(store.load().value(), good);
        ASSERT_TRUE(store.save("{\"n\":1}").ok());
        // Back to root so the checks below can read every file.
        user.leave();
        EXPECT_EQ(file(data_name), "{\"n\":1}");
        EXPECT_EQ(file(backup_name), good) << "the backup keeps the last good text";
        // Only the empty and white-space texts lack '{'. Those are not expected to be kept, while
        // the other two must survive under some name.
        const bool blank = c.data.find('{') == std::string::npos;
        if (!blank) {
            EXPECT_TRUE(folder_holds(c.data)) << "the unusable bytes live on under a name of their own";
        }
    }
}

TEST_F(DataFileTest, AFolderThatCannotBeResolvedOrCreatedFailsLoadAndSave) {
    // The folder function's error message passes unchanged through both load and save.
    DataFile unresolved([]() -> Result<fs::path> { return io_error("cannot find the home folder"); });
    EXPECT_EQ(unresolved.load().error().message, "cannot find the home folder");
    EXPECT_EQ(unresolved.save("{}").error().message, "cannot find the home folder");

    // A file where "share" should be makes folder creation fail with the OS text for error 20. The
    // file itself must not be touched.
    write_bytes(m_root / "share", "a file where a folder belongs");
    DataFile blocked(m_folder);
    for (const auto& message : {blocked.load().error().message, blocked.save("{}").error().message})
        EXPECT_NE(message.find("Not a directory (os error 20)"), std::string::npos) << message;
    EXPECT_EQ(read_bytes(m_root / "share"), "a file where a folder belongs");
}

TEST_F(DataFileTest, ATemporaryFileThatCannotBeWrittenFailsTheSaveAndChangesNothing) {
    put(data_name, "{\"n\":1}");
    put(backup_name, "{\"n\":0}");
    OrdinaryUser user(m_root, true);
    // The folder becomes read and execute only for its owner, the ordinary user, so creating the
    // temporary file fails with error 13. The message names the temporary file, both files keep
    // their texts, and no temporary file remains.
    fs::permissions(m_folder, fs::perms::owner_read | fs::perms::owner_exec);
    if (!OrdinaryUser::permissions_apply()) GTEST_SKIP() << "file permissions cannot be made to apply";
    DataFile store(m_folder);
    auto saved = store.save("{\"n\":2}");
    user.leave();
    // Write permission is restored before the checks so the fixture can clean up.
    fs::permissions(m_folder, fs::perms::owner_all);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "rivori-data.tmp: Permission denied (os error 13)");
    EXPECT_EQ(file(data_name), "{\"n\":1}");
    EXPECT_EQ(file(backup_name), "{\"n\":0}");
    EXPECT_EQ(names(), (std::vector<std::string>{backup_name, data_name}));
}

TEST_F(DataFileTest, ADataFileThatCannotBeReplacedFailsTheSaveAndKeepsTheNewTextInTheTemporaryFile) {
    // Another user's data file in a shared (sticky) folder: readable, but not ours to replace.
    if (geteuid() != 0) GTEST_SKIP() << "needs a file owned by another user";
    put(data_name, "{\"n\":1}");
    // In a sticky folder open to all, only a file's owner may rename over or delete it.
    fs::permissions(m_folder, fs::perms::all | fs::perms::sticky_bit);
    // Not recursive: the folder goes to the ordinary user, but the data file stays root's, so
    // renaming the temporary file over it fails with error 1. The backup copy was made first, so
    // the backup already holds the old text, and the temporary file has been removed.
    OrdinaryUser user(m_root, false);
    ASSERT_TRUE(OrdinaryUser::permissions_apply());
    DataFile store(m_folder);
    auto saved = store.save("{\"n\":2}");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().message, "rivori-data.json: Operation not permitted (os error 1)");
    EXPECT_EQ(file(data_name), "{\"n\":1}");
    EXPECT_EQ(file(backup_name), "{\"n\":1}") << "the copy to the backup is made before the rename";
    // The page still holds the text and tries again: failed attempts must not pile up files.
    EXPECT_EQ(names(), (std::vector<std::string>{backup_name, data_name}));
}

// A folder under the data file's name loads as "" and makes the save fail with error 21. Its
// contents stay, and no backup or temporary file is created beside it.
TEST_F(DataFileTest, ADataFileThatIsAFolderIsNeitherReadNorReplaced) {
    fs::create_directories(at(data_name));
    write_bytes(at(data_name) / "inside.txt", "kept");
    DataFile store(m_folder);
    EXPECT_EQ(store.load().value(), "");
    auto saved = store.save("{\"n\":2}");
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().message.find("Is a directory (os error 21)"), std::string::npos) << saved.error().message;
    EXPECT_EQ(read_bytes(at(data_name) / "inside.txt"), "kept");
    EXPECT_EQ(names(), std::vector<std::string>{data_name});
}

TEST_F(DataFileTest, OldTemporaryNamesNeitherLeadTheWriteAstrayNorStayForEver) {
    const fs::path outside = m_root / "outside.txt";
    write_bytes(outside, "not yours");
    fs::create_directories(m_folder);
    // A link under the plain temporary name points outside the folder. The save must not write
    // through it, and it must still be a link afterwards.
    fs::create_symlink(outside, at(temp_name));
    put("rivori-data.tmp-abcdefghijkl", "left by a run that ended mid-save");
    put("rivori-data.tmp-0123456789ab", "being written by another copy right now");
    // Two hours old, past the hour after which a leftover counts as abandoned. The young one must
    // survive the load, since another copy may be writing it.
    fs::last_write_time(at("rivori-data.tmp-abcdefghijkl"), fs::file_time_type::clock::now() - std::chrono::hours(2));
    DataFile store(m_folder);
    ASSERT_TRUE(store.save("{\"n\":1}").ok());
    EXPECT_EQ(read_bytes(outside), "not yours");
    EXPECT_EQ(file(data_name), "{\"n\":1}");
    ASSERT_TRUE(store.load().ok());
    EXPECT_FALSE(fs::exists(at("rivori-data.tmp-abcdefghijkl"))) << "an hour-old leftover is removed at load";
    EXPECT_TRUE(fs::exists(at("rivori-data.tmp-0123456789ab"))) << "a young one may belong to another copy";
    EXPECT_TRUE(fs::is_symlink(at(temp_name))) << "a link is never followed or removed";
}

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Masks the permission bits, including setuid, setgid and sticky, and drops the file type.
    // lstat reports on a link itself.
    return info.st_mode & 07777;
}

TEST_F(DataFileTest, TheFolderAndEveryFileItWritesArePrivate) {
    // With no umask, the modes seen are exactly the ones DataFile asked for, not ones the umask
    // narrowed.
    const mode_t old_umask = ::umask(0);
    DataFile store(m_folder);
    ASSERT_TRUE(store.save("{\"n\":1}").ok());
    ASSERT_TRUE(store.save("{\"n\":2}").ok());
    EXPECT_EQ(mode_of(m_folder), 0700u);
    EXPECT_EQ(mode_of(at(data_name)), 0600u);
    EXPECT_EQ(mode_of(at(backup_name)), 0600u);

    // A data file that cannot be read is kept aside as a private copy.
    put(data_name, "{not json");
    ASSERT_TRUE(store.load().ok());
    ASSERT_TRUE(store.reject().ok());
    ASSERT_EQ(store.set_aside().size(), 1u);
    EXPECT_EQ(mode_of(at(store.set_aside()[0])), 0600u);
    ::umask(old_umask);
}

TEST_F(DataFileTest, FilesAndAFolderMadeWithWiderModesArePrivateOnceLoadedAndAfterSaves) {
    const std::string kept = "rivori-data.invalid-20250101-120000.json";
    struct Case {
        const char* name;
        mode_t folder, data, backup, aside;  // modes they had before this run
        // Loading takes permissions away but never adds any. A 0644 backup becomes 0600, while the
        // read-only 0444 backup becomes 0400 because write is not granted.
        mode_t backup_after_load;            // nothing is ever granted
    } cases[] = {
        {"world-readable", 0755, 0644, 0644, 0644, 0600},
        {"executable and group-writable", 0775, 0755, 0775, 0755, 0600},
        {"open to all", 0777, 0666, 0666, 0666, 0600},
        {"a read-only backup", 0750, 0640, 0444, 0640, 0400},
    };
    const mode_t old_umask = ::umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root / "share");
        put(data_name, "{\"n\":0}");
        put(backup_name, "{\"n\":-1}");
        put(kept, "{\"set\":\"aside\"}");
        ASSERT_EQ(::chmod(at(data_name).c_str(), c.data), 0);
        ASSERT_EQ(::chmod(at(backup_name).c_str(), c.backup), 0);
        ASSERT_EQ(::chmod(at(kept).c_str(), c.aside), 0);
        ASSERT_EQ(::chmod(m_folder.c_str(), c.folder), 0);

        DataFile store(m_folder);
        ASSERT_EQ(store.load().value(), "{\"n\":0}");
        EXPECT_EQ(mode_of(m_folder), 0700u);
        EXPECT_EQ(mode_of(at(data_name)), 0600u);
        EXPECT_EQ(mode_of(at(backup_name)), c.backup_after_load);
        // The copy already aside, matching the set-aside name pattern, is narrowed too.
        EXPECT_EQ(mode_of(at(kept)), 0600u);

        // After two saves the backup is a fresh rotated copy, so it is 0600 whatever the old file
        // allowed.
        ASSERT_TRUE(store.save("{\"n\":1}").ok());
        ASSERT_TRUE(store.save("{\"n\":2}").ok());
        EXPECT_EQ(mode_of(m_folder), 0700u);
        EXPECT_EQ(mode_of(at(data_name)), 0600u);
        EXPECT_EQ(mode_of(at(backup_name)), 0600u);
        EXPECT_EQ(file(data_name), "{\"n\":2}");
        EXPECT_EQ(file(backup_name), "{\"n\":1}");
    }

    // A folder given to a save, never loaded from, is made private too.
    const fs::path shared = m_root / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    // A DataFile that only saves still narrows a 0755 folder.
    ASSERT_TRUE(DataFile(shared).save("{}").ok());
    EXPECT_EQ(mode_of(shared), 0700u);
    EXPECT_EQ(mode_of(shared / data_name), 0600u);
    ::umask(old_umask);
}

TEST_F(DataFileTest, TwoWritersSavingAtOnceAlwaysLeaveOneWholeText) {
    // Two copies of the program (each its own DataFile) and a reader, all at once.
    const auto text_for = [](int writer, int i) {
        // Each save has its own length, 48 KiB plus 13 bytes per save, and its own fill letter per
        // writer. A text spliced from two saves then differs from every whole one.
        return "{\"writer\":" + std::to_string(writer) + ",\"save\":" + std::to_string(i) + ",\"pad\":\"" +
               std::string(48 * 1024 + i * 13, static_cast<char>('a' + writer)) + "\"}";
    };
    const auto whole = [&](const std::string& text) {
        // With exceptions off, a failed parse answers a discarded value instead of throwing.
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_discarded()) return false;
        // A parsed text must also rebuild exactly from its writer and save fields. This catches
        // texts that parse but were mixed.
        return text == text_for(parsed["writer"].get<int>(), parsed["save"].get<int>());
    };
    // An initial save means the reader finds a whole text from its first load.
    DataFile(m_folder).save(text_for(0, 0));
    std::atomic<bool> torn{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer) {
        threads.emplace_back([&, writer] {
            DataFile store(m_folder);
            for (int i = 1; i <= 60; ++i) (void)store.save(text_for(writer, i));
            ++done;
        });
    }
    threads.emplace_back([&] {
        DataFile reader(m_folder);
        // The reader runs until both writers have finished their 60 saves.
        while (done < 2) {
            auto text = reader.load();
            if (text.ok() && !whole(text.value())) torn = true;
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_FALSE(torn) << "a load saw a text mixed from two saves";
    EXPECT_TRUE(whole(*file(data_name)));
    EXPECT_TRUE(whole(*file(backup_name)));
    // Any name containing ".tmp" would be a temporary file left behind.
    for (const auto& name : names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// ---------------------------------------------------------------- recovery of unusable files

// How one of the two files is damaged before the run.
enum class Form { absent, text, unreadable, folder, pipe };

// The form of a file and the bytes it holds. For a folder, the bytes go into inside.txt, and a
// pipe holds none.
struct StoredFile {
    Form form = Form::absent;
    std::string bytes;
};

struct RecoveryCase {
    const char* name;
    StoredFile data;
    StoredFile backup;
    std::string answer;                                        // what the page ends up with
    // Kinds are the part of the set-aside name after "rivori-data.", such as "invalid" or
    // "bak.unreadable". Order is the order the copies were made.
    std::vector<std::pair<std::string, std::string>> at_load;  // kind and bytes of each copy kept aside, in order
    std::vector<std::pair<std::string, std::string>> at_save;  // further copies kept by the two saves
    // False when the data file's name holds a folder or pipe, which a save cannot replace.
    bool saves_succeed = true;
};

const std::string good = "{\"version\":1,\"tasks\":[\"lezen\"]}";
const std::string not_utf8 = "{\"version\":1,\"note\":\"caf\xE9\"}";
const std::string not_json = "{\"version\":1,\"tasks\":[";

// When the backup's text is answered, the saves keep one "restored" copy of it, because the second
// save rotates the first save into the backup. The same bad text in both files is kept only once.
// A bad backup behind a good data file is kept as "bak." only when a save would overwrite it.
const RecoveryCase recovery_cases[] = {
    {"DataFileNotUtf8WithGoodBackup", {Form::text, not_utf8}, {Form::text, good}, good,
     {{"invalid", not_utf8}}, {{"restored", good}}},
    {"DataFileUnreadableWithGoodBackup", {Form::unreadable, not_json + "]}"}, {Form::text, good}, good,
     {{"unreadable", not_json + "]}"}}, {{"restored", good}}},
    {"DataFileNotJsonWithGoodBackup", {Form::text, not_json}, {Form::text, good}, good,
     {{"invalid", not_json}}, {{"restored", good}}},
    {"BothFilesBad", {Form::text, not_utf8}, {Form::text, not_json}, "",
     {{"invalid", not_utf8}, {"bak.invalid", not_json}}, {}},
    {"BadDataFileAndNoBackup", {Form::text, not_json}, {}, "", {{"invalid", not_json}}, {}},
    {"SameBadTextInBothFiles", {Form::text, not_json}, {Form::text, not_json}, "", {{"invalid", not_json}}, {}},
    {"GoodDataFileWithBackupNotUtf8", {Form::text, good}, {Form::text, not_utf8}, good, {},
     {{"bak.invalid", not_utf8}}},
    {"GoodDataFileWithUnreadableBackup", {Form::text, good}, {Form::unreadable, not_json}, good, {},
     {{"bak.unreadable", not_json}}},
    {"DataFileIsAFolderWithGoodBackup", {Form::folder, "inside"}, {Form::text, good}, good, {}, {}, false},
    {"DataFileIsAPipeWithGoodBackup", {Form::pipe, ""}, {Form::text, good}, good, {}, {}, false},
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const RecoveryCase& c, std::ostream* out) { *out << c.name; }

class RecoveryTest : public DataFileTest, public ::testing::WithParamInterface<RecoveryCase> {
protected:
    // An unreadable file is written, then given mode none. A folder is given an inside.txt holding
    // the bytes.
    void place(const std::string& name, const StoredFile& stored) {
        switch (stored.form) {
            case Form::absent: break;
            case Form::text: put(name, stored.bytes); break;
            case Form::unreadable:
                put(name, stored.bytes);
                fs::permissions(at(name), fs::perms::none);
                break;
            case Form::folder:
                fs::create_directories(at(name));
                write_bytes(at(name) / "inside.txt", stored.bytes);
                break;
            case Form::pipe: ASSERT_EQ(mkfifo(at(name).c_str(), 0600), 0); break;
        }
    }
    // Whatever the user had under this name still exists somewhere in the folder.
    void expect_kept(const std::string& name, const StoredFile& stored) {
        switch (stored.form) {
            case Form::absent: break;
            case Form::text:
            case Form::unreadable: EXPECT_TRUE(folder_holds(stored.bytes)) << name << " lost"; break;
            case Form::folder: EXPECT_EQ(read_bytes(at(name) / "inside.txt"), stored.bytes); break;
            case Form::pipe: EXPECT_TRUE(fs::is_fifo(at(name))); break;
        }
    }
    // The page: loads, and hands back every text that is not JSON; "" means it starts afresh.
    static std::string page_loads(DataFile& store) {
        auto text = store.load();
        EXPECT_TRUE(text.ok()) << text.error().message;
        while (text.ok() && !text.value().empty() && !nlohmann::json::accept(text.value())) text = store.reject();
        EXPECT_TRUE(text.ok()) << text.error().message;
        return text.ok() ? text.value() : "<failed>";
    }
    void expect_set_aside(const std::vector<std::string>& set_aside,
                          const std::vector<std::pair<std::string, std::string>>& expected) {
        ASSERT_EQ(set_aside.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // Dots in the kind are escaped, then the name must end in an eight-digit and a
            // six-digit stamp, with an optional numeric suffix for names already taken.
            const std::regex pattern("rivori-data\\." + std::regex_replace(expected[i].first, std::regex("\\."), "\\.") +
                                     "-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.json");
            EXPECT_TRUE(std::regex_match(set_aside[i], pattern)) << set_aside[i];
            EXPECT_EQ(file(set_aside[i]), expected[i].second) << set_aside[i];
        }
    }
};

TEST_P(RecoveryTest, UnusableFilesAreKeptAsideAndNoSaveDestroysAnyOriginalByte) {
    const RecoveryCase& c = GetParam();
    fs::create_directories(m_folder);
    // Constructed before place, while the folder is empty, so every file place creates belongs to
    // the ordinary user. Mode none then really blocks reading.
    OrdinaryUser user(m_root, true);
    if ((c.data.form == Form::unreadable || c.backup.form == Form::unreadable) && !OrdinaryUser::permissions_apply())
        GTEST_SKIP() << "file permissions cannot be made to apply";
    place(data_name, c.data);
    place(backup_name, c.backup);
    // True when the good backup's text is the answer and the data file held something else. Only
    // then must the first save leave the backup as it was.
    const bool backup_answered = c.backup.form == Form::text && c.answer == c.backup.bytes && c.data.bytes != c.answer;

    DataFile store(m_folder);
    EXPECT_EQ(page_loads(store), c.answer);
    // Copied now so the second load can be checked to add nothing.
    const std::vector<std::string> after_load = store.set_aside();

    // Loading again, in this run or the next, keeps nothing twice.
    EXPECT_EQ(page_loads(store), c.answer);
    EXPECT_EQ(store.set_aside(), after_load);
    // A new DataFile, as in a later run, finds the copies already made, so it keeps none of its
    // own.
    DataFile next_run(m_folder);
    EXPECT_EQ(page_loads(next_run), c.answer);
    EXPECT_TRUE(next_run.set_aside().empty());

    const std::string backup_before = backup_answered ? *file(backup_name) : "";
    EXPECT_EQ(store.save("{\"save\":1}").ok(), c.saves_succeed);
    if (backup_answered) {
        EXPECT_EQ(file(backup_name), backup_before) << "the first save must keep the good backup";
    }
    EXPECT_EQ(store.save("{\"save\":2}").ok(), c.saves_succeed);
    if (c.saves_succeed) {
        EXPECT_EQ(file(data_name), "{\"save\":2}");
        EXPECT_EQ(file(backup_name), "{\"save\":1}");
    } else {
        if (backup_answered) {
            EXPECT_EQ(file(backup_name), backup_before);
        }
    }

    // Back to root so the checks can read files left with mode none.
    user.leave();
    // A text the page took in lives on in its model; the usual rotation applies to it.
    if (c.data.form != Form::text || c.data.bytes != c.answer) expect_kept(data_name, c.data);
    expect_kept(backup_name, c.backup);
    auto expected = c.at_load;
    expected.insert(expected.end(), c.at_save.begin(), c.at_save.end());
    expect_set_aside(store.set_aside(), expected);
    // Two saves, successful or not, must leave no temporary file behind.
    for (const auto& name : names()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryTest, ::testing::ValuesIn(recovery_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFileTest, ACopyKeptAsideNeverReplacesAnExistingFileOfTheSameName) {
    // Occupy the names the next few seconds would give, so the copy must find another.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> occupied;
    for (int second = 0; second < 3; ++second) {
        const std::time_t moment = now + second;
        std::tm local{};
        localtime_r(&moment, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
        occupied.push_back(std::string("rivori-data.invalid-") + stamp + ".json");
        put(occupied.back(), "older copy " + std::to_string(second));
    }
    put(data_name, not_utf8);
    DataFile store(m_folder);
    EXPECT_EQ(store.load().value(), "");
    ASSERT_EQ(store.set_aside().size(), 1u);
    EXPECT_EQ(file(store.set_aside()[0]), not_utf8);
    for (int second = 0; second < 3; ++second) EXPECT_EQ(file(occupied[second]), "older copy " + std::to_string(second));
}

// With nothing answered, reject answers "". After answering a data file with no backup, reject
// sets it aside and answers "". A second reject has no answer to set aside, so one copy remains.
TEST_F(DataFileTest, RejectingWithNothingAnsweredAnswersEmpty) {
    DataFile store(m_folder);
    EXPECT_EQ(store.reject().value(), "");
    put(data_name, "{\"n\":1}");
    EXPECT_EQ(store.load().value(), "{\"n\":1}");
    EXPECT_EQ(store.reject().value(), "");
    EXPECT_EQ(store.reject().value(), "") << "the last answer was already empty";
    EXPECT_EQ(store.set_aside().size(), 1u);
}

// ---------------------------------------------------------------- the commands

struct Answer {
    bool ok = false;
    nlohmann::json value;
};

// Returns what the reply received during dispatch. This holds when the commands are registered
// without a worker, so they answer inline.
Answer call(const CommandRegistry& registry, const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Answer answer;
    registry.dispatch(name, args, Reply([&](bool ok, const nlohmann::json& value) { answer = {ok, value}; }));
    return answer;
}

// Each bad argument is refused with its own message. The folder must not exist afterwards, so no
// file access happened.
TEST_F(DataFileTest, SaveStoreRefusesAMissingOrNonTextDataArgumentBeforeTouchingAnyFile) {
    CommandRegistry registry;
    register_datafile_commands(registry, std::make_shared<DataFile>(m_folder));
    const std::pair<nlohmann::json, std::string> cases[] = {
        {nlohmann::json::object(), "missing argument: data"},
        {{{"data", nullptr}}, "argument must be a text: data"},
        {{{"data", 42}}, "argument must be a text: data"},
        {{{"data", {{"version", 1}}}}, "argument must be a text: data"},
        {{{"data", std::string("caf\xE9")}}, "argument data is not valid UTF-8"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
        const Answer answer = call(registry, "save_store", args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, message);
    }
    EXPECT_FALSE(fs::exists(m_folder));
}

TEST_F(DataFileTest, TheCommandsLoadSaveRejectAndReportThroughTheRegistry) {
    CommandRegistry registry;
    register_datafile_commands(registry, std::make_shared<DataFile>(m_folder));
    put(backup_name, good);
    put(data_name, not_json);

    Answer loaded = call(registry, "load_store");
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.value, not_json);
    // Nothing is set aside until the page rejects, and the page's load has generation 1.
    EXPECT_EQ(call(registry, "store_status").value, (nlohmann::json{{"set_aside", nlohmann::json::array()}, {"generation", 1}}));

    // The rejected text goes aside, and the backup's good text is answered in its place.
    Answer next = call(registry, "reject_store");
    ASSERT_TRUE(next.ok);
    EXPECT_EQ(next.value, good);
    const Answer status = call(registry, "store_status");
    ASSERT_TRUE(status.ok);
    ASSERT_EQ(status.value["set_aside"].size(), 1u);
    EXPECT_EQ(file(status.value["set_aside"][0].get<std::string>()), not_json);

    // A save naming the generation store_status gave answers null.
    Answer saved = call(registry, "save_store", {{"data", "{\"n\":1}"}, {"generation", status.value["generation"]}});
    ASSERT_TRUE(saved.ok) << saved.value;
    EXPECT_TRUE(saved.value.is_null());
    EXPECT_EQ(call(registry, "load_store").value, "{\"n\":1}");
    // Loading again in the same page takes nothing from it: its saves, named or not, still go in.
    EXPECT_TRUE(call(registry, "save_store", {{"data", "{}"}, {"generation", status.value["generation"]}}).ok);
    EXPECT_TRUE(call(registry, "save_store", {{"data", "{\"n\":2}"}}).ok);
    EXPECT_EQ(call(registry, "load_store").value, "{\"n\":2}");
    // The backup holds the previous save, which shows that the unnamed save was written last.
    EXPECT_EQ(file(backup_name), "{}");
}

TEST_F(DataFileTest, AfterALoadThatFailedNoSaveIsWritten) {
    const std::string users_data = "{\"tasks\":[\"echte taak\"]}";
    put(data_name, users_data);
    put(backup_name, "{\"older\":true}");
    CommandRegistry registry;
    register_datafile_commands(registry, std::make_shared<DataFile>(m_folder));
    // A file where the folder belongs makes the load fail; it is mended before the saves.
    const fs::path away = m_root / "away";
    fs::rename(m_folder, away);
    write_bytes(m_folder, "in the way");
    const Answer loaded = call(registry, "load_store");
    fs::remove(m_folder);
    fs::rename(away, m_folder);
    ASSERT_FALSE(loaded.ok);
    // No generation while the page has no data.
    EXPECT_TRUE(call(registry, "store_status").value["generation"].is_null()) << "no number for a page without data";
    // An absent, zero, matching or text generation is refused alike, so the user's files stay
    // exactly as they were.
    for (const nlohmann::json& generation : {nlohmann::json(), nlohmann::json(0), nlohmann::json(1), nlohmann::json("1")}) {
        nlohmann::json args = {{"data", "{}"}};
        if (!generation.is_null()) args["generation"] = generation;
        const Answer saved = call(registry, "save_store", args);
        EXPECT_FALSE(saved.ok) << args;
        EXPECT_EQ(saved.value, "the data file has not been read by this page; nothing is written");
    }
    EXPECT_EQ(file(data_name), users_data);
    EXPECT_EQ(file(backup_name), "{\"older\":true}");
}

/** Stands in for the UI thread: posted tasks wait until the test runs them. */
class UiQueue : public MainThread {
public:
    // Called from the worker thread, so the queue is locked.
    void post(std::function<void()> task) override {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    /** Runs what is queued until `done` holds or the time is up. */
    bool run_until(const std::function<bool()>& done) {
        // After twenty seconds it answers false, so an ASSERT fails instead of hanging the run.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.erase(m_tasks.begin());
                }
            }
            if (task) task();
            else std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
};

// With a worker, answers come only once the UI queue is run, and all of them on the calling
// thread. Twenty saves run in order, so the next load answers the twentieth.
TEST_F(DataFileTest, OnAWorkerTheCommandsRunOffTheCallingThreadInOrderAndAnswerOnIt) {
    UiQueue ui;
    auto worker = std::make_shared<SerialWorker>(ui);
    CommandRegistry registry;
    register_datafile_commands(registry, std::make_shared<DataFile>(m_folder), worker);
    const auto caller = std::this_thread::get_id();
    std::vector<std::string> answers;
    std::vector<std::thread::id> answered_on;
    auto dispatch = [&](const std::string& name, nlohmann::json args) {
        registry.dispatch(name, args, Reply([&, name](bool ok, const nlohmann::json& value) {
            answers.push_back(name + (ok ? " ok " : " failed ") + value.dump());
            answered_on.push_back(std::this_thread::get_id());
        }));
    };
    const auto save = [&](int i) { dispatch("save_store", {{"data", "{\"n\":" + std::to_string(i) + "}"}}); };
    dispatch("load_store", nlohmann::json::object());
    EXPECT_TRUE(answers.empty()) << "nothing is answered before the UI thread runs";
    ASSERT_TRUE(ui.run_until([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.front(), "load_store ok \"\"");
    for (int i = 1; i <= 20; ++i) save(i);
    ASSERT_TRUE(ui.run_until([&] { return answers.size() == 21; }));
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(answers[i], "save_store ok null");
    dispatch("load_store", nlohmann::json::object());
    ASSERT_TRUE(ui.run_until([&] { return answers.size() == 22; }));
    EXPECT_EQ(answers.back(), "load_store ok \"{\\\"n\\\":20}\"") << "the last save wins";
    for (const auto& id : answered_on) EXPECT_EQ(id, caller);

    // Saves still queued when the program ends are finished, not dropped.
    for (int i = 21; i <= 25; ++i) save(i);
    registry.clear();
    worker.reset();
    EXPECT_EQ(file(data_name), "{\"n\":25}");
}

/** Holds the first read of the data file back until released, as a slow disk would. */
class ReadGate {
public:
    // Marks the read as held and blocks until release. Once released, later reads pass straight
    // through.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_released; });
    }
    bool wait_until_held() {
        std::unique_lock lock(m_mutex);
        // The predicate form returns false if no read arrives within twenty seconds.
        return m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_waiting; });
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_waiting = false;
    bool m_released = false;
};

// A page saving around its load: before it, while the first read is held back, after its answer,
// and a page loaded anew after the first one crashed. Only a save from a page whose own load has
// answered reaches the disk (named with the number store_status gave it, or unnamed); everything
// else leaves both files as they were.
TEST_F(DataFileTest, ASaveIsWrittenOnlyFromAPageWhoseOwnLoadHasAnswered) {
    enum class When { before_load, during_load, after_load, reload_during_load, after_reload };
    enum class Sent { nothing, guess, own, stale, text };
    struct Case {
        const char* name;
        When when;
        Sent sent;
        bool written;
    } cases[] = {
        {"before the load, unnamed", When::before_load, Sent::nothing, false},
        {"before the load, guessing the page's number", When::before_load, Sent::guess, false},
        {"during the held-back load, unnamed", When::during_load, Sent::nothing, false},
        {"during the held-back load, guessing the page's number", When::during_load, Sent::guess, false},
        {"after the answer, with the page's number", When::after_load, Sent::own, true},
        {"after the answer, unnamed", When::after_load, Sent::nothing, true},
        {"after the answer, with another number", When::after_load, Sent::guess, false},
        {"after the answer, with the number as a text", When::after_load, Sent::text, false},
        {"reloaded page while both loads are held back, unnamed", When::reload_during_load, Sent::nothing, false},
        {"reloaded page guessing while both loads are held back", When::reload_during_load, Sent::guess, false},
        {"reloaded page after its own answer", When::after_reload, Sent::own, true},
        {"the crashed page's number after the reloaded page's answer", When::after_reload, Sent::stale, false},
    };
    const std::string users_data = "{\"tasks\":[\"echte taak\"],\"notes\":\"" + std::string(200000, 'x') + "\"}";
    const std::string older = "{\"tasks\":[\"oudere taak\"]}";
    const std::string page_text = "{\"tasks\":[\"echte taak\",\"nieuw\"]}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root / "share");
        put(data_name, users_data);
        put(backup_name, older);
        UiQueue ui;
        auto worker = std::make_shared<SerialWorker>(ui);
        auto data_file = std::make_shared<DataFile>(m_folder);
        ReadGate gate;
        // The hook runs when DataFile reads the data file, on the worker, so the load can be held
        // mid-read.
        data_file->set_read_gate([&gate] { gate.wait(); });
        CommandRegistry registry;
        // The returned function is called to start a new page, as a reload after a crash would.
        const auto new_page = register_datafile_commands(registry, data_file, worker);

        std::vector<std::shared_ptr<std::optional<Answer>>> loads;
        const auto load = [&] {
            auto answer = std::make_shared<std::optional<Answer>>();
            registry.dispatch("load_store", nlohmann::json::object(),
                              Reply([answer](bool ok, const nlohmann::json& value) { *answer = Answer{ok, value}; }));
            loads.push_back(answer);
        };
        // Releases the gate and runs UI tasks until every load so far has answered.
        const auto settle = [&] {
            gate.release();
            return ui.run_until([&] {
                return std::all_of(loads.begin(), loads.end(), [](const auto& a) { return a->has_value(); });
            });
        };
        // The number store_status gives the page now (null while its load has not answered).
        const auto number = [&] {
            auto answer = std::make_shared<std::optional<Answer>>();
            registry.dispatch("store_status", nlohmann::json::object(),
                              Reply([answer](bool ok, const nlohmann::json& value) { *answer = Answer{ok, value}; }));
            EXPECT_TRUE(ui.run_until([&] { return answer->has_value(); }));
            return answer->has_value() ? (*answer)->value["generation"] : nlohmann::json();
        };

        // The page's story up to the moment of its save.
        nlohmann::json first;
        // Starts the first page's load and waits until it is blocked in its read.
        if (c.when != When::before_load) {
            load();  // the first page's load, held back
            ASSERT_TRUE(gate.wait_until_held());
        }
        if (c.when == When::after_load || c.when == When::after_reload) {
            ASSERT_TRUE(settle());
            first = number();
            ASSERT_FALSE(first.is_null());
        }
        if (c.when == When::reload_during_load || c.when == When::after_reload) {
            new_page();  // the window loads the page anew after a crash
            load();
        }
        if (c.when == When::after_reload) ASSERT_TRUE(settle());
        const nlohmann::json own = c.when == When::after_load || c.when == When::after_reload ? number() : nlohmann::json();

        nlohmann::json args = {{"data", page_text}};
        switch (c.sent) {
            case Sent::nothing: break;
            // Without a number, it guesses the one the pending load would get: 1, or 2 when a
            // reload made the load the second. With a number, it sends one more, so after a first
            // load with 1 it sends 2.
            case Sent::guess: args["generation"] = own.is_null() ? (c.when == When::reload_during_load ? 2 : 1) : own.get<int>() + 1; break;
            case Sent::own: args["generation"] = own; break;
            case Sent::stale: args["generation"] = first; break;
            // dump turns the number into its JSON text, such as "1", which is refused.
            case Sent::text: args["generation"] = own.dump(); break;
        }
        auto saved = std::make_shared<std::optional<Answer>>();
        registry.dispatch("save_store", args, Reply([saved](bool ok, const nlohmann::json& value) { *saved = Answer{ok, value}; }));
        // A refused save answers during dispatch, before settle runs any queued task.
        if (!c.written) {
            ASSERT_TRUE(saved->has_value()) << "refused as it arrives, before any queued load answers";
            EXPECT_EQ((*saved)->value, "the data file has not been read by this page; nothing is written");
        }
        ASSERT_TRUE(settle());
        ASSERT_TRUE(ui.run_until([&] { return saved->has_value(); }));
        EXPECT_EQ((*saved)->ok, c.written) << (*saved)->value;
        // Every load must answer the user's text, so no save reached the disk before a read.
        for (const auto& answer : loads) EXPECT_EQ((**answer).value, users_data);
        // Both dropped before reading the files, so every queued save has finished.
        registry.clear();
        worker.reset();
        // A written save rotates the user's text into the backup. A refused one leaves both files
        // as they were.
        EXPECT_EQ(file(data_name), c.written ? page_text : users_data);
        EXPECT_EQ(file(backup_name), c.written ? users_data : older);
    }
}

}  // namespace
