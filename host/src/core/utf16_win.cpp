/*
 * Converts between UTF-8 and UTF-16 with two calls each: the first, given no buffer, measures the
 * result and the second fills a string of that size. Empty input or a failed measurement gives an
 * empty string. windows_error_message asks the system for an error code's text and returns it in
 * UTF-8 through to_utf8.
 */
#include "core/utf16_win.h"

#include <windows.h>

namespace rivori::core {

std::wstring to_utf16(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Without MB_ERR_INVALID_CHARS invalid bytes turn into U+FFFD instead of failing the whole text.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), size, nullptr,
                          nullptr);
    return narrow;
}

std::string windows_error_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which is why it is freed
    // with LocalFree once copied.
    std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) ::LocalFree(buffer);
    // Trailing line breaks, spaces and periods are stripped: "Text ends here.\r\n" becomes "Text
    // ends here".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    // A code the system has no text for gives a fallback, e.g. "system error 1234".
    if (text.empty()) return "system error " + std::to_string(code);
    return to_utf8(text);
}

}  // namespace rivori::core
