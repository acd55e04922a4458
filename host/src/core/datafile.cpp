#include "core/datafile.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <regex>
#include <string_view>

#include "core/file_ops.h"
#include "core/folders.h"
#include "core/serial_worker.h"

namespace rivori::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* backup_temp_name = "rivori-data.bak.tmp";
constexpr const char* aside_temp_name = "rivori-data.aside.tmp";
// A temporary file this old is left over from a run that ended mid-save.
constexpr auto stale_temp_age = std::chrono::hours(1);
constexpr int max_name_clashes = 1000;
constexpr const char* not_loaded_message = "the data file has not been read by this page; nothing is written";

struct TextCheck {
    bool utf8 = true;
    bool blank = true;  // empty or only white space
};

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
TextCheck inspect_text(std::string_view bytes) {
    TextCheck check;
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        size_t length = 1;
        char32_t code = lead;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the first continuation byte
        if (lead < 0x80) {
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            check.utf8 = false;
            return check;
        }
        if (bytes.size() - i < length) {
            check.utf8 = false;
            return check;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                check.utf8 = false;
                return check;
            }
            code = (code << 6) | (next & 0x3F);
        }
        if (check.blank && !is_white_space(code)) check.blank = false;
        i += length;
    }
    return check;
}

/** Whether a name is one of our temporary files ("rivori-data.tmp", "rivori-data.tmp-x3k…", …). */
bool is_temp_name(const std::string& name) {
    static const std::regex pattern(R"(rivori-data\.((bak|aside)\.)?tmp(-[a-z0-9]{12})?)");
    return std::regex_match(name, pattern);
}

std::string aside_name(const std::string& kind, const std::string& stamp, int attempt) {
    std::string name = "rivori-data." + kind + "-" + stamp;
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name + ".json";
}

bool is_aside_name(const std::string& name) {
    static const std::regex pattern(
        R"(rivori-data\.(bak\.)?(unreadable|invalid|restored)-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.json)");
    return std::regex_match(name, pattern);
}

/** Calls visit(path, info) for every regular file in the folder named like a kept-aside copy, until it answers true. */
template <typename Visit>
bool any_aside(const fs::path& folder, Visit visit) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!is_aside_name(path.filename().string())) continue;
        const auto info = file_ops::regular_info(path);
        if (info && visit(path, *info)) return true;
    }
    return false;
}

}  // namespace

/** What examining one of the two files found. */
struct DataFile::Reading {
    enum class State { missing, blank, usable, unusable };
    State state = State::missing;
    std::string bytes;        // everything that could be read
    bool complete = false;    // bytes hold the whole file
    bool regular = false;     // the name itself is a regular file (not a link, folder or pipe)
    file_ops::FileId id;
    std::string problem;      // why it is unusable
};

DataFile::DataFile(FolderResolver resolver) : m_resolver(std::move(resolver)) {}

DataFile::DataFile(fs::path folder)
    : m_resolver([folder = std::move(folder)]() -> Result<fs::path> { return folder; }) {}

fs::path DataFile::path_of(Slot slot) const { return m_folder / (slot == Slot::data ? data_name : backup_name); }

bool DataFile::is_rejected(const std::string& bytes) const {
    for (const auto& text : m_rejected)
        if (text == bytes) return true;
    return false;
}

DataFile::Reading DataFile::examine(const fs::path& path) {
    using State = Reading::State;
    using Outcome = file_ops::NamedRead::Outcome;
    file_ops::NamedRead named = file_ops::read_named(path);
    Reading reading;
    reading.bytes = std::move(named.bytes);
    reading.complete = named.complete;
    reading.regular = named.regular;
    reading.id = named.id;
    reading.problem = std::move(named.problem);
    if (named.outcome == Outcome::missing) return reading;
    reading.state = State::unusable;
    if (named.outcome == Outcome::failed) return reading;
    const TextCheck check = inspect_text(reading.bytes);
    if (!check.utf8) reading.problem = path.filename().string() + ": stream did not contain valid UTF-8";
    else reading.state = check.blank ? State::blank : State::usable;
    return reading;
}

Result<fs::path> DataFile::prepare_folder() {
    auto folder = m_resolver ? m_resolver() : Result<fs::path>(io_error("no data folder"));
    if (!folder) return folder.error();
    if (auto made = ensure_folder(folder.value()); !made) return made.error();
    // Agenda, tasks and the PIN's hash: a folder made open to others earlier is closed again.
    file_ops::make_private(folder.value());
    if (folder.value() != m_folder) {
        // What the run remembers is about the files of one folder.
        m_folder = folder.value();
        m_answered.reset();
        m_answered_text.clear();
        m_rejected.clear();
        m_keep_backup = false;
    }
    return m_folder;
}

bool DataFile::keep_text(const std::string& kind, const std::string& bytes) {
    const bool known = any_aside(m_folder, [&](const fs::path& path, const file_ops::RegularInfo& info) {
        if (info.size != bytes.size()) return false;
        auto existing = file_ops::read_regular(path);
        return existing && *existing == bytes;
    });
    if (known) return true;

    auto written = file_ops::write_temp(m_folder / aside_temp_name, bytes, 0600);
    if (!written) return false;
    const fs::path temp = written.value();
    const std::string stamp = file_ops::local_timestamp();
    for (int attempt = 1; attempt <= max_name_clashes; ++attempt) {
        const std::string name = aside_name(kind, stamp, attempt);
        const fs::path target = m_folder / name;
        // Both ways of publishing refuse an existing name, so a kept copy is never overwritten.
        auto published = file_ops::link_new(temp, target);
        if (published == file_ops::Publish::done) file_ops::remove(temp);
        else if (published == file_ops::Publish::failed) published = file_ops::move_new(temp, target);
        if (published == file_ops::Publish::done) {
            file_ops::sync_folder(m_folder);
            m_set_aside.push_back(name);
            return true;
        }
        if (published == file_ops::Publish::failed) break;
    }
    file_ops::remove(temp);
    return false;
}

bool DataFile::keep_by_link(const std::string& kind, const fs::path& source, const Reading& reading) {
    const bool known = any_aside(m_folder, [&](const fs::path&, const file_ops::RegularInfo& info) {
        return info.id == reading.id;
    });
    if (known) return true;
    const std::string stamp = file_ops::local_timestamp();
    for (int attempt = 1; attempt <= max_name_clashes; ++attempt) {
        const std::string name = aside_name(kind, stamp, attempt);
        const auto published = file_ops::link_new(source, m_folder / name);
        if (published == file_ops::Publish::done) {
            file_ops::make_private(m_folder / name);
            file_ops::sync_folder(m_folder);
            m_set_aside.push_back(name);
            return true;
        }
        if (published == file_ops::Publish::failed) return false;
    }
    return false;
}

// Answers whether an exact copy of the file's bytes now exists under a kept-aside name.
bool DataFile::keep_reading(Slot slot, const Reading& reading) {
    const std::string prefix = slot == Slot::backup ? "bak." : "";
    if (reading.complete) return keep_text(prefix + "invalid", reading.bytes);
    // An unreadable file gets a second name instead of a copy: every byte kept, nothing read, the file left in place.
    if (reading.regular && keep_by_link(prefix + "unreadable", path_of(slot), reading)) return true;
    // Some bytes are better than none, but the file itself must then stay.
    if (!reading.bytes.empty()) keep_text(prefix + "unreadable", reading.bytes);
    return false;
}

std::string DataFile::answer_from(Slot first, bool data_failed) {
    using State = Reading::State;
    m_answered.reset();
    m_answered_text.clear();
    for (Slot slot : {Slot::data, Slot::backup}) {
        if (slot == Slot::data && first == Slot::backup) continue;
        Reading reading = examine(path_of(slot));
        if (reading.state == State::usable && !is_rejected(reading.bytes)) {
            m_answered = slot;
            m_answered_text = reading.bytes;
            if (slot == Slot::backup && data_failed) m_keep_backup = true;
            return reading.bytes;
        }
        if (reading.state == State::unusable || reading.state == State::usable) {
            // Kept now when possible; a save tries again before it would replace the file.
            keep_reading(slot, reading);
            if (slot == Slot::data) data_failed = true;
        }
    }
    return std::string();
}

Result<std::string> DataFile::load() {
    std::call_once(m_gate_passed, [this] {
        if (m_read_gate) m_read_gate();
    });
    std::lock_guard lock(m_mutex);
    if (auto folder = prepare_folder(); !folder) return folder.error();
    remove_stale_temps();
    make_files_private();
    return answer_from(Slot::data, false);
}

// Files written before they were made private (by an older version, or copied in by hand).
void DataFile::make_files_private() {
    file_ops::make_private(path_of(Slot::data));
    file_ops::make_private(path_of(Slot::backup));
    any_aside(m_folder, [](const fs::path& path, const file_ops::RegularInfo&) {
        file_ops::make_private(path);
        return false;
    });
}

Result<std::string> DataFile::reject() {
    std::lock_guard lock(m_mutex);
    if (auto folder = prepare_folder(); !folder) return folder.error();
    if (!m_answered) return std::string();
    const Slot slot = *m_answered;
    const std::string text = std::move(m_answered_text);
    m_answered.reset();
    if (!is_rejected(text)) m_rejected.push_back(text);
    // The answered bytes, not the file's present content: those are what the page could not parse.
    keep_text(slot == Slot::backup ? "bak.invalid" : "invalid", text);
    if (slot == Slot::data) return answer_from(Slot::backup, true);
    return std::string();
}

// Makes sure the backup's present bytes survive being replaced; false leaves the backup as it is.
bool DataFile::may_replace_backup() {
    using State = Reading::State;
    const Reading backup = examine(path_of(Slot::backup));
    bool safe = true;
    if (backup.state == State::unusable || (backup.state == State::usable && is_rejected(backup.bytes)))
        safe = keep_reading(Slot::backup, backup);
    else if (backup.state == State::usable && m_keep_backup)
        safe = keep_text("restored", backup.bytes);
    if (safe) m_keep_backup = false;
    return safe;
}

void DataFile::copy_into_backup(const Reading& data) {
    // Written whole under a temporary name first, so a crash never leaves a torn backup.
    auto temp = file_ops::write_temp(m_folder / backup_temp_name, data.bytes, 0600);
    if (temp && !file_ops::replace(temp.value(), path_of(Slot::backup))) file_ops::remove(temp.value());
}

Status DataFile::save(const std::string& text) {
    using State = Reading::State;
    std::lock_guard lock(m_mutex);
    if (auto folder = prepare_folder(); !folder) return folder.error();
    const Reading current = examine(path_of(Slot::data));
    auto written = file_ops::write_temp(m_folder / temp_name, text, 0600);
    if (!written) return written.error();
    const fs::path temp = written.value();
    // Each save has its own temporary file: one that cannot be renamed goes again, the page still has the text.
    auto fail = [&](Error error) {
        file_ops::remove(temp);
        return error;
    };

    const bool unusable =
        current.state == State::unusable || (current.state == State::usable && is_rejected(current.bytes));
    if (unusable) {
        // Its bytes live on under a kept-aside name, never in the backup, which may hold the last good text.
        if (!keep_reading(Slot::data, current)) {
            const std::string why = current.problem.empty() ? "its text could not be parsed" : current.problem;
            return fail(io_error(std::string(data_name) + " is left as it is (" + why +
                                 ") because no copy of it could be kept"));
        }
    } else if (current.state == State::usable && may_replace_backup()) {
        copy_into_backup(current);  // a failure here only costs the backup; the save goes on
    }
    // A blank data file holds nothing worth a backup: the backup, maybe the last good text, stays.

    if (auto replaced = file_ops::replace(temp, path_of(Slot::data)); !replaced) return fail(replaced.error());
    if (auto synced = file_ops::sync_folder(m_folder); !synced) return synced.error();
    return ok_status();
}

void DataFile::remove_stale_temps() {
    // Left by a run that ended mid-save; a younger one may belong to another running copy.
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!is_temp_name(path.filename().string())) continue;
        if (!file_ops::regular_info(path)) continue;
        std::error_code time_error;
        const auto modified = fs::last_write_time(path, time_error);
        if (!time_error && now - modified > stale_temp_age) file_ops::remove(path);
    }
}

std::function<void()> register_datafile_commands(CommandRegistry& registry, std::shared_ptr<DataFile> data_file,
                                                std::shared_ptr<SerialWorker> worker) {
    if (!data_file) return [] {};
    // Without a worker the work runs at once (tests); with one, in order on its thread.
    auto run = [worker](SerialWorker::Job job, const Reply& reply) {
        if (worker) worker->run(std::move(job), reply);
        else reply.from(job());
    };
    // Each page the window commits is a life of its own, numbered; a save is taken only from a
    // page whose own load has answered. Both numbers are taken as a call arrives, not when its
    // turn comes: by then a load queued before a save may have answered, while the page that
    // sent the save had not yet seen that answer.
    struct Lives {
        std::atomic<std::uint64_t> current{1};
        std::atomic<std::uint64_t> loaded{0};  // the life whose load answered last
    };
    auto lives = std::make_shared<Lives>();
    registry.add("load_store", [data_file, run, lives](const Json&, const Reply& reply) {
        const std::uint64_t life = lives->current.load();
        run([data_file, lives, life]() -> Result<Json> {
            auto text = data_file->load();
            if (!text) return text.error();
            // Set before the answer goes out, so the page holding it always finds it here.
            if (life == lives->current.load()) lives->loaded.store(life);
            return Json(std::move(text.value()));
        }, reply);
    });
    registry.add("save_store", [data_file, run, lives](const Json& args, const Reply& reply) {
        auto data = arg_string(args, "data");
        if (!data) return reply.error(data.error().message);
        // A text the next load could not read back would only end up kept aside.
        if (!inspect_text(data.value()).utf8) return reply.error("argument data is not valid UTF-8");
        const std::uint64_t life = lives->current.load();
        // The page names its life (store_status tells it once its load has answered); a save
        // without one is taken as this page's.
        const auto sent = args.find("generation");
        if (sent != args.end() && !(sent->is_number_unsigned() && sent->get<std::uint64_t>() == life))
            return reply.error(not_loaded_message);
        if (lives->loaded.load() != life) return reply.error(not_loaded_message);
        run([data_file, lives, life, text = std::move(data.value())]() -> Result<Json> {
            // The page was replaced while this save waited: it held the old page's model.
            if (lives->current.load() != life) return Error{ErrorKind::refused, not_loaded_message};
            auto saved = data_file->save(text);
            if (!saved) return saved.error();
            return Json(nullptr);
        }, reply);
    });
    registry.add("reject_store", [data_file, run](const Json&, const Reply& reply) {
        run([data_file]() -> Result<Json> {
            auto text = data_file->reject();
            if (!text) return text.error();
            return Json(text.value());
        }, reply);
    });
    registry.add("store_status", [data_file, run, lives](const Json&, const Reply& reply) {
        const std::uint64_t life = lives->current.load();
        run([data_file, lives, life]() -> Result<Json> {
            // The page's life number once its own load has answered, else null.
            const Json generation = lives->loaded.load() == life ? Json(life) : Json(nullptr);
            return Json{{"set_aside", data_file->set_aside()}, {"generation", generation}};
        }, reply);
    });
    return [lives] {
        lives->current.fetch_add(1);
    };
}

}  // namespace rivori::core
