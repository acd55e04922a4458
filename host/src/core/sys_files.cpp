/*
 * Serves absolute system paths from one folder. FolderFiles maps each path under its root through
 * host_path, which normalises the path and refuses any whose ".." climbs above the root, and then
 * reads, lists, tests or resolves the mapped file. The free helpers turn that raw text into
 * pieces: trimmed text, first lines, white-space words, whole decimal numbers and valid UTF-8. The
 * root is fixed at construction and is the only state the methods share, so they can be called in
 * any order.
 */
#include "core/sys_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <unistd.h>

namespace rivori::core {

namespace {

// Kernel views are small; anything larger is not one of the files we read.
constexpr std::size_t max_file_bytes = 8u << 20;

// Owns one descriptor and closes it when it leaves scope, so each early return in read still
// closes the file; copying is deleted so two owners can never close it twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        // A negative value is a failed open and has nothing to close.
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Matches the six white-space characters of the C locale without consulting any locale, so parsing
// does not depend on the environment.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A path relative to the root with no ".." that climbs above it.
std::optional<std::filesystem::path> contained(const std::filesystem::path& relative) {
    auto normal = relative.lexically_normal();
    // lexically_normal folds inner ".." away, so only a leading ".." means escape:
    // "proc/../../etc" becomes "../etc" and is refused, while "proc/./stat" becomes "proc/stat".
    if (!normal.empty() && *normal.begin() == "..") return std::nullopt;
    return normal;
}

}  // namespace

FolderFiles::FolderFiles(std::filesystem::path root) {
    std::error_code ec;
    // Links in the existing part of the root are resolved so resolve can compare canonical paths
    // against it; on error the root is kept as given.
    auto canonical = std::filesystem::weakly_canonical(root, ec);
    m_root = ec ? root : canonical;
}

std::filesystem::path FolderFiles::host_path(const std::string& path) const {
    // relative_path drops the leading "/", because joining an absolute path with operator/ would
    // replace the root: "/proc/stat" becomes "proc/stat" under m_root.
    auto inside = contained(std::filesystem::path(path).relative_path());
    // An empty path is the refusal signal every caller checks for.
    if (!inside) return {};
    if (inside->empty() || *inside == ".") return m_root;
    return m_root / *inside;
}

std::optional<std::string> FolderFiles::read(const std::string& path) const {
    auto file = host_path(path);
    if (file.empty()) return std::nullopt;
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string content;
    // Reads in chunks until end of file rather than trusting a size, since /proc files commonly
    // report a size of zero.
    char buffer[16384];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // sysfs answers some attributes with an error (a link speed while the link is down).
            return std::nullopt;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        // The cap is checked after appending, so a file can pass it by up to one chunk before the
        // whole read returns nothing.
        if (content.size() > max_file_bytes) return std::nullopt;
    }
    return content;
}

std::vector<std::string> FolderFiles::list(const std::string& path) const {
    std::vector<std::string> names;
    auto folder = host_path(path);
    if (folder.empty()) return names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // An error on opening or while stepping ends the loop; a missing folder yields no names, a
    // mid-way error keeps the names already read.
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename().string());
    // Directory order is unspecified, so the names are sorted to give callers a stable order.
    std::sort(names.begin(), names.end());
    return names;
}

bool FolderFiles::exists(const std::string& path) const {
    auto file = host_path(path);
    if (file.empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(file, ec);
}

std::optional<std::string> FolderFiles::resolve(const std::string& path) const {
    auto file = host_path(path);
    if (file.empty()) return std::nullopt;
    std::error_code ec;
    auto real = std::filesystem::canonical(file, ec);
    if (ec) return std::nullopt;
    // A link that leads outside the root gives a path starting with ".." and is refused; with root
    // "/tmp/t" a real "/tmp/t/sys/x" becomes "/sys/x", and the root itself becomes "/".
    auto relative = real.lexically_relative(m_root);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    if (relative == ".") return std::string("/");
    return "/" + relative.generic_string();
}

// Returns a view into the same text, so the caller's text must outlive it.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::string first_line(const std::optional<std::string>& content) {
    if (!content) return "";
    std::string_view text = *content;
    // When there is no newline, npos makes substr keep the whole text; the result is copied
    // because the content is often a temporary.
    return std::string(trim(text.substr(0, text.find('\n'))));
}

// Each lead byte gives a sequence length and the allowed range of the second byte; lead bytes
// outside every range (0x80 to 0xC1, 0xF5 and up) get length 0 and are replaced.
std::string to_valid_utf8(std::string_view bytes) {
    static constexpr const char* replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned min_second = 0x80, max_second = 0xBF;
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) min_second = 0xA0;  // overlong forms
            if (lead == 0xED) max_second = 0x9F;  // UTF-16 surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) min_second = 0x90;
            if (lead == 0xF4) max_second = 0x8F;  // beyond U+10FFFF
        }
        // A sequence cut off by the end of the bytes is invalid, e.g. a final 0xC3 with no byte
        // after it.
        bool valid = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            auto c = static_cast<unsigned char>(bytes[i + k]);
            // Only the second byte has a narrowed range; the third and fourth accept 0x80 to 0xBF.
            unsigned low = k == 1 ? min_second : 0x80, high = k == 1 ? max_second : 0xBF;
            valid = c >= low && c <= high;
        }
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += replacement;
            // Advancing one byte lets the next bytes start afresh: "\xE2\x28\xA1" becomes U+FFFD,
            // "(", U+FFFD.
            ++i;
        }
    }
    return out;
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        // The check skips trailing white space, so runs of spaces never produce empty words.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<unsigned long long> parse_unsigned(std::string_view text) {
    unsigned long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading space or "+", so " 5", "+5" and "12kB" are refused, as is a
    // value out of range; for this unsigned type "-1" is refused too.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<long long> parse_signed(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A leading "-" is accepted here, so "-1" gives -1.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace rivori::core
