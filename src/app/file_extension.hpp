#pragma once
// The "file_extension" property that the preview, pad-assignment and star
// analytics events carry: the text after the last dot of the file's name,
// case kept, without the dot. A name without a dot, or whose only dot is
// its first character (".hidden"), and an extension that is not valid UTF-8
// give "unknown". Pure; touches no file.

#include <filesystem>
#include <string>

namespace app {

std::string file_extension_property(const std::filesystem::path& path);

}  // namespace app
