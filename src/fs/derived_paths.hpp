#pragma once
// The names of the files that live beside an atomically written JSON file:
// its one-deep backup and the temporary file that the writer renames into
// place. The factory reset, the project files and the sign-in store name
// backups through this too.
//
// Rule: the extension of the final component is the text after its last dot,
// provided that dot is not the first character and the text is valid UTF-8.
// The backup replaces that extension by itself followed by ".bak"
// ("state.json" -> "state.json.bak", "song.velko" -> "song.velko.bak"). A name
// without such an extension (`anonymous_id`, ".velko", ".."), or with a
// non-UTF-8 one, takes the extension "json" instead
// ("anonymous_id" -> "anonymous_id.json.bak"); a name that ends in a dot has
// an empty extension ("name." -> "name..bak"). A trailing separator names the
// same file as the path without it; a bare root gets ".json.bak" inside it.
//
// Pure; touches no file; callable from any thread.

#include <filesystem>

namespace fs {

std::filesystem::path backup_path(const std::filesystem::path& path);

// The same rule with ".tmp": "state.json" -> "state.json.tmp".
std::filesystem::path temp_path(const std::filesystem::path& path);

// The same rule with ".corrupt": where a file that its reader refused is kept
// before a save replaces it ("config.json" -> "config.json.corrupt").
std::filesystem::path corrupt_path(const std::filesystem::path& path);

}  // namespace fs
