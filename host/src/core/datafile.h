// The page's data file: one JSON text kept in the data folder, replaced only by a
// completely written new text, with the text it replaces kept as a backup.
// A file that exists but cannot be used is kept aside under its own name before
// anything is written, so no save ever destroys the only copy of the user's data.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/result.h"

namespace rivori::core {

/** Answers the data folder; called anew before every operation. */
using FolderResolver = std::function<Result<std::filesystem::path>()>;

/**
 * The data file, its backup and the copies kept aside. Remembers for the run which
 * file answered last, which texts the page rejected and what was kept aside.
 * Safe to share between threads: one operation runs at a time. Every write goes
 * through a temporary file of its own, so even two programs saving into one folder
 * leave one whole text. The folder is kept private (0700) and so are the data file, the
 * backup and the copies kept aside (0600), also when they were made with wider modes.
 */
class DataFile {
public:
    static constexpr const char* data_name = "rivori-data.json";
    static constexpr const char* backup_name = "rivori-data.bak.json";
    /** Temporary files are named this plus "-" and a random suffix. */
    static constexpr const char* temp_name = "rivori-data.tmp";

    /** Works in the folder the resolver answers, created when missing. */
    explicit DataFile(FolderResolver resolver);
    /** Works in one fixed folder, created when missing. */
    explicit DataFile(std::filesystem::path folder);

    /** The best stored text: the data file's, else the backup's, else "". Unusable files are kept aside on the way. */
    Result<std::string> load();
    /** Replaces the data file with the text, keeping the previous one as the backup. */
    Status save(const std::string& text);
    /** The page could not parse the last answered text: keeps that file aside and answers the next candidate's text. */
    Result<std::string> reject();
    /**
     * Runs `gate` once, just before the first load reads anything, on the loading thread (the
     * test build holds a load back with it). Set before the first load.
     */
    void set_read_gate(std::function<void()> gate) { m_read_gate = std::move(gate); }
    /** Names of the files kept aside during this run, oldest first. */
    std::vector<std::string> set_aside() const {
        std::lock_guard lock(m_mutex);
        return m_set_aside;
    }

private:
    enum class Slot { data, backup };
    struct Reading;

    static Reading examine(const std::filesystem::path& path);
    Result<std::filesystem::path> prepare_folder();
    std::string answer_from(Slot first, bool data_failed);
    bool keep_reading(Slot slot, const Reading& reading);
    bool keep_text(const std::string& kind, const std::string& bytes);
    bool keep_by_link(const std::string& kind, const std::filesystem::path& source, const Reading& reading);
    bool may_replace_backup();
    void copy_into_backup(const Reading& data);
    void remove_stale_temps();
    void make_files_private();
    bool is_rejected(const std::string& bytes) const;
    std::filesystem::path path_of(Slot slot) const;

    FolderResolver m_resolver;
    std::filesystem::path m_folder;
    std::optional<Slot> m_answered;          // which file the last load/reject answered, if any
    std::string m_answered_text;
    std::vector<std::string> m_rejected;     // texts the page could not parse
    bool m_keep_backup = false;              // the backup's text stood in for an unusable data file
    std::vector<std::string> m_set_aside;
    std::function<void()> m_read_gate;      // run before the first load only
    std::once_flag m_gate_passed;
    mutable std::mutex m_mutex;
};

class SerialWorker;

/**
 * Registers load_store, save_store, reject_store and store_status. With a worker they run
 * on its thread, in the order called; without one, at once.
 *
 * Answers the hook to call when the window commits a new page (a reload after a crash, say).
 * A save is refused as it arrives unless the page now shown has had its own load answered: a
 * page still loading, one that could not read the data, or one reloaded after a crash holds
 * an empty model, and writing that would push the user's data out. store_status tells the
 * page its life number (`generation`) once its load has answered; a save that names another
 * life is refused too.
 */
std::function<void()> register_datafile_commands(CommandRegistry& registry, std::shared_ptr<DataFile> data_file,
                                                 std::shared_ptr<SerialWorker> worker = nullptr);

}  // namespace rivori::core
