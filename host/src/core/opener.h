// Checks what the page asks the opener to open, before any platform call.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace rivori::core {

/** An address for the user's default program: http, https, mailto or tel only; a mailto keeps only its recipients, subject and body. */
Result<std::string> checked_open_url(const std::string& url);

enum class PathKind { desktop_entry, desktop_id, executable, other };

struct OpenTarget {
    std::filesystem::path path;
    PathKind kind = PathKind::other;
};

/**
 * Resolves a local path to open: absolute or "~/…" (expanded with home), no
 * control characters, and it must exist. A ".desktop" file is a launcher entry,
 * a regular file with an execute bit a program, anything else (a folder, a
 * document) goes to its default handler. A bare launcher name ("gimp.desktop")
 * names an installed desktop entry. Nothing is ever passed to a shell.
 */
Result<OpenTarget> resolve_open_path(const std::string& path, const std::filesystem::path& home);

}  // namespace rivori::core
