// UTF-8 inside the program, UTF-16 at the Windows boundary: the conversions, and
// the system's text for an error code.
#pragma once

#include <string>
#include <string_view>

namespace rivori::core {

/** UTF-8 to UTF-16; bytes that are not valid UTF-8 become U+FFFD. */
std::wstring to_utf16(std::string_view utf8);

/** UTF-16 to UTF-8; unpaired surrogates become U+FFFD. */
std::string to_utf8(std::wstring_view utf16);

/** The system's description of a Windows error code (GetLastError), in UTF-8, without a trailing line break. */
std::string windows_error_message(unsigned long code);

}  // namespace rivori::core
