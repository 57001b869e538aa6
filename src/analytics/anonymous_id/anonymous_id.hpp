#pragma once
// The installation's anonymous identity: one UUID kept in the file
// "anonymous_id" in the configuration folder, under which events are sent
// before (and besides) a sign-in.
//
// The file holds the UUID as text. Any of the four standard forms is accepted
// on reading (36 hyphenated characters, 32 hex digits, the hyphenated form in
// braces, or after "urn:uuid:"; hex digits in either case), surrounding white
// space ignored, and the id is kept exactly as written after trimming. A new
// id is a random version-4 UUID written as 36 lower-case characters with no
// line end; the file is written in place, without a backup.
//
// Called on the main thread (start-up, sign-out); blocks on file I/O.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fs/file_system.hpp"

namespace analytics::anonymous_id {

// The configuration folder joined with "anonymous_id"; none when the home
// folder is unknown.
std::optional<std::filesystem::path> config_path();

// The stored id when the file holds one; otherwise a new id, written to the
// file (creating the configuration folder). Never fails: when the file cannot
// be written the new id serves this run only.
std::string get_or_create(const fs::FileSystem& files = fs::os_file_system());

// True when `text` is a UUID in one of the four accepted forms.
bool is_uuid_text(std::string_view text);

// A new random (version 4, standard variant) UUID in its 36-character
// lower-case form.
std::string new_uuid_text();

}  // namespace analytics::anonymous_id
