/*
 * Tests DataFile on Windows in a temporary folder whose name goes beyond ASCII. load returns the
 * stored text, or an empty string when nothing is stored, and creates the folder. save writes the
 * text byte for byte and keeps the previous text as the backup file. A blank or missing data file
 * falls back to the backup, and text that load cannot use is moved under a name listed by
 * set_aside before save replaces it. The load_store and save_store commands wrap the same object
 * and refuse a save until a load has happened.
 */
#include "core/datafile.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/commands.h"
#include "core/utf16_win.h"
#include "win_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace rivori::core;
using rivori::test::read_file;
using rivori::test::TempFolder;
using rivori::test::write_file;

// The expected names in the data folder: the stored text and the text of the save before it.
const std::wstring data_name = L"rivori-data.json";
const std::wstring backup_name = L"rivori-data.bak.json";

class WindowsDataFile : public ::testing::Test {
protected:
    // A folder name beyond ASCII, as a user's profile folder may have: UTF-16 all the way to the disk.
    WindowsDataFile() : m_folder(m_root.path() / fs::path(to_utf16("Gebruiker é 日本")) / "com.vezodarevuv.rivori") {}
    fs::path at(const std::wstring& name) const { return m_folder / name; }
    std::vector<std::wstring> names() const { return rivori::test::names_in(m_folder); }

    // Declared before m_folder, because members are initialized in declaration order and the
    // constructor builds m_folder from m_root.path().
    TempFolder m_root{L"datafile"};
    fs::path m_folder;
};

TEST_F(WindowsDataFile, TextsRoundTripByteForByteAndTheFirstLoadMakesTheFolder) {
    DataFile file(m_folder);
    auto first = file.load();
    ASSERT_TRUE(first.ok()) << first.error().message;
    // Nothing is stored yet, so load answers an empty string and the folder exists afterwards.
    EXPECT_EQ(first.value(), "");
    EXPECT_TRUE(fs::is_directory(m_folder));
    for (const std::string& text : {std::string("{}"), std::string("{\"t\":\"caf\xC3\xA9 \xE2\x98\x82\"}\r\n"),
                                   std::string("{\"big\":\"") + std::string(200000, 'x') + "\"}"}) {
        ASSERT_TRUE(file.save(text).ok());
        // A fresh DataFile reads from disk, so the text round-trips through the file and not
        // through memory. The CRLF and the 200000-byte text come back unchanged.
        EXPECT_EQ(DataFile(m_folder).load().value(), text);
        EXPECT_EQ(read_file(at(data_name)), text) << "stored exactly as handed over";
    }
}

TEST_F(WindowsDataFile, SavingTwiceKeepsTheFirstTextAsBackupAndLeavesNoTemporaryFile) {
    DataFile file(m_folder);
    ASSERT_TRUE(file.save("{\"n\":1}").ok());
    // With no earlier text there is nothing to back up, so only the data file exists.
    EXPECT_EQ(names(), std::vector<std::wstring>{data_name}) << "the first save makes no backup";
    ASSERT_TRUE(file.save("{\"n\":2}").ok());
    EXPECT_EQ(names(), (std::vector<std::wstring>{backup_name, data_name}));
    EXPECT_EQ(read_file(at(backup_name)), "{\"n\":1}");
    EXPECT_EQ(read_file(at(data_name)), "{\"n\":2}");
}

TEST_F(WindowsDataFile, ABlankOrMissingDataFileFallsBackToTheBackup) {
    fs::create_directories(m_folder);
    write_file(at(backup_name), "{\"from\":\"backup\"}");
    EXPECT_EQ(DataFile(m_folder).load().value(), "{\"from\":\"backup\"}");
    // A data file holding only spaces, CR, LF and tab counts as blank, so load still falls back to
    // the backup.
    write_file(at(data_name), " \r\n\t ");
    EXPECT_EQ(DataFile(m_folder).load().value(), "{\"from\":\"backup\"}");
}

TEST_F(WindowsDataFile, AnUnreadableTextIsKeptAsideBeforeTheSaveReplacesIt) {
    fs::create_directories(m_folder);
    const std::string broken = "{\"t\":\"\xFF\xFE\"}";
    write_file(at(data_name), broken);
    DataFile file(m_folder);
    EXPECT_EQ(file.load().value(), "");
    // load answers an empty string for the unreadable text and records exactly one name that it
    // was set aside under.
    ASSERT_EQ(file.set_aside().size(), 1u);
    const std::string kept = file.set_aside()[0];
    // The kept name has the form rivori-data.invalid-, then 8 digits, a dash, 6 digits, and .json.
    EXPECT_TRUE(std::regex_match(kept, std::regex(R"(rivori-data\.invalid-[0-9]{8}-[0-9]{6}\.json)"))) << kept;
    ASSERT_TRUE(file.save("{}").ok());
    EXPECT_EQ(read_file(m_folder / kept), broken) << "every byte survives under its own name";
    EXPECT_EQ(read_file(at(data_name)), "{}");
    // Since the data file was moved aside, the save had no previous text to back up, so no backup
    // exists.
    EXPECT_FALSE(fs::exists(at(backup_name))) << "the unreadable text never becomes the backup";
}

TEST_F(WindowsDataFile, FilesOfTheUserWithAnyNameInTheFolderArePassedOver) {
    fs::create_directories(m_folder);
    // Names beyond ASCII, one of them beyond the 16-bit range (a surrogate pair in UTF-16).
    write_file(m_folder / fs::path(to_utf16("rivori-data ð.json")), "x");
    write_file(m_folder / fs::path(to_utf16("notities æ¥æ¬.txt")), "y");
    write_file(at(data_name), "{\"t\":\"\xFF\"}");
    // Three files: two names of the user's plus the data file. Only the data file is touched.
    ASSERT_EQ(names().size(), 3u);
    DataFile file(m_folder);
    EXPECT_EQ(file.load().value(), "");
    // Only the data file is set aside; the user's files with similar names are left in place.
    EXPECT_EQ(file.set_aside().size(), 1u);
    EXPECT_TRUE(file.save("{}").ok());
    EXPECT_EQ(read_file(at(data_name)), "{}");
}

TEST_F(WindowsDataFile, ADataFileHeldOpenByAnotherProgramIsNeitherReplacedNorLost) {
    DataFile file(m_folder);
    ASSERT_TRUE(file.save("{\"n\":1}").ok());
    // Another program holds the file open without letting anyone delete or replace it.
    HANDLE held = ::CreateFileW(at(data_name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto saved = file.save("{\"n\":2}");
    ::CloseHandle(held);
    ASSERT_FALSE(saved.ok()) << "a replace that the system refuses is a failed save";
    // The error names the data file and carries an "(os error " part.
    EXPECT_NE(saved.error().message.find("rivori-data.json: "), std::string::npos) << saved.error().message;
    EXPECT_NE(saved.error().message.find("(os error "), std::string::npos) << saved.error().message;
    EXPECT_EQ(read_file(at(data_name)), "{\"n\":1}");
    // A failed save leaves no file whose name contains .tmp.
    for (const auto& name : names()) EXPECT_EQ(name.find(L".tmp"), std::wstring::npos) << to_utf8(name);
    ASSERT_TRUE(file.save("{\"n\":3}").ok()) << "once the other program lets go, saving works again";
    EXPECT_EQ(read_file(at(data_name)), "{\"n\":3}");
}

TEST_F(WindowsDataFile, ADataFileThatIsAFolderIsNeitherReadNorReplaced) {
    // A folder stands where the data file should be.
    fs::create_directories(at(data_name));
    DataFile file(m_folder);
    // load still succeeds, but save fails and the folder stays in place.
    EXPECT_TRUE(file.load().ok());
    EXPECT_FALSE(file.save("{}").ok());
    EXPECT_TRUE(fs::is_directory(at(data_name)));
}

TEST_F(WindowsDataFile, TheCommandsAnswerTheStoredTextAndRefuseASaveBeforeALoad) {
    CommandRegistry registry;
    register_datafile_commands(registry, std::make_shared<DataFile>(m_folder));
    auto call = [&](const std::string& name, const Json& args) {
        std::pair<bool, Json> answer;
        registry.dispatch(name, args, Reply([&](bool ok, const Json& value) { answer = {ok, value}; }));
        return answer;
    };
    // A save before any load is refused.
    EXPECT_FALSE(call("save_store", Json{{"data", "{}"}}).first) << "nothing is written before a load";
    EXPECT_EQ(call("load_store", Json::object()), std::make_pair(true, Json("")));
    // A save answers null, and the following load returns the saved text unchanged.
    EXPECT_EQ(call("save_store", Json{{"data", "{\"a\":\"\xC3\xA9\"}"}}), std::make_pair(true, Json(nullptr)));
    EXPECT_EQ(call("load_store", Json::object()), std::make_pair(true, Json("{\"a\":\"\xC3\xA9\"}")));
}

}  // namespace
