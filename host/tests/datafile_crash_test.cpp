// Kills a process that saves in a loop at random moments (SIGKILL) and checks
// that the data file, or else the backup, always holds one whole saved text.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "core/datafile.h"

namespace fs = std::filesystem;
using rivori::core::DataFile;

namespace {

std::string text_for(int round, int i) {
    // Large enough that a write takes several system calls.
    return "{\"round\":" + std::to_string(round) + ",\"save\":" + std::to_string(i) + ",\"pad\":\"" +
           std::string(64 * 1024 + (i % 7) * 997, 'x') + "\"}";
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool is_saved_text(const std::string& text, int round) {
    const std::string head = "{\"round\":" + std::to_string(round) + ",\"save\":";
    if (text.rfind(head, 0) != 0) return false;
    const int i = std::stoi(text.substr(head.size()));
    return text == text_for(round, i);
}

}  // namespace

TEST(DataFileCrash, AKillAtAnyMomentLeavesAWholeSavedText) {
    const fs::path folder = fs::temp_directory_path() / ("rivori-crash-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(200, 15000);
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(folder);
        {
            DataFile first(folder);
            ASSERT_TRUE(first.save(text_for(round, 0)).ok());  // something to lose
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DataFile data(folder);
            for (int i = 1;; ++i) (void)data.save(text_for(round, i));
        }
        ::usleep(delay_us(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const std::string data = read_all(folder / "rivori-data.json");
        const std::string backup = read_all(folder / "rivori-data.bak.json");
        ASSERT_TRUE(is_saved_text(data, round) || (data.empty() && is_saved_text(backup, round)))
            << "round " << round << ": data file of " << data.size() << " bytes, backup of " << backup.size();
        if (!backup.empty()) ASSERT_TRUE(is_saved_text(backup, round)) << "round " << round << ": torn backup";
        // What a fresh start loads is a whole text too.
        DataFile after(folder);
        auto loaded = after.load();
        ASSERT_TRUE(loaded.ok());
        ASSERT_TRUE(is_saved_text(loaded.value(), round)) << "round " << round;
    }
    fs::remove_all(folder);
}
