/*
 * Turns a session into a project text and back, and keeps those texts as files in one folder.
 * Saving checks the path, stamps the time, serializes and hands the atomic write a test for the
 * old file; load, the creation-time lookup, the listing and that test all parse through
 * project_from_json. A caller's KnownProjectText links separate calls: a load or save fills it,
 * and a later save or lookup on the same path skips parsing while the bytes are equal. Asking for
 * the Projects folder also creates it, so the path checks and the listing have that side effect
 * too.
 */
#include "state/project.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "core/path.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"
#include "fs/atomic.hpp"
#include "fs/derived_paths.hpp"
#include "fs/navigator.hpp"
#include "fs/text_file.hpp"
#include "json/document.hpp"
#include "json/read.hpp"
#include "json/value_tree.hpp"
#include "json/write.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"
#include "state/name_words.hpp"

namespace state {
namespace {

constexpr logging::Logger kLog{"velko_sampler::state::project"};

constexpr std::string_view kProjectsFolderName = "Projects";

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Characters that no file name may hold here: separators and the characters
// other systems refuse, and control characters, which would hide in a
// listing (a NUL would even fail the save).
bool replaced_in_file_name(char32_t c) {
  switch (c) {
    case U'/': case U'\\': case U':': case U'*': case U'?': case U'"': case U'<': case U'>': case U'|':
      return true;
    default:
      return core::is_control_char(c);
  }
}

// Days since 1970-01-01 to the proleptic Gregorian date (400-year eras).
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Counts in years that start on 1 March, so that a leap day falls at the end of its year. Day 0
// shifts to 719468, which is era 4 and day 135080 of it; that gives year 369 of the era, day 306
// of the year, month index 10 and day 1. Index 10 is January, so the year is 369 + 1600 + 1 =
// 1970.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  // Integer division rounds towards zero, so negative days are lowered first to round down. A
  // shifted day of -1 gives era -1 and day 146096 of that era, which keeps day_of_era in
  // 0..146096.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era alone: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // From March on, month lengths repeat in groups of five that make 153 days, so this division
  // finds the month without a table; index 0 is March and 11 is February.
  const unsigned month_index = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February close the March-based year but belong to the next calendar year.
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Reads the header keys and the session from the same object. The header is finished first, so a
// missing header key is reported before the session is looked at.
core::Result<ProjectFile> read_project(const json::Node& node, ReadNotes& notes) {
  if (!node.value().is_object()) return core::fail(node.invalid_type("struct ProjectFile"));
  ProjectFile project;
  // Read into a local and then dropped: the key has to be there, but its number is not compared
  // with kProjectFormatVersion.
  std::uint32_t version = 0;
  json::Record header(node, "struct ProjectFile");
  header.required("version", version)
      .required("name", project.name)
      .required("created_at", project.created_at)
      .required("saved_at", project.saved_at)
      .required("app_version", project.app_version);
  if (core::Result<void> done = header.finish(); !done) return core::fail(std::move(done).error());

  // The session's keys sit beside the header's rather than in a nested object, so the reader gets
  // the same node.
  core::Result<SessionState> session = read_session_members(node, SessionSource::ProjectFile, notes);
  if (!session) return core::fail(std::move(session).error());
  project.session = std::move(*session);
  return project;
}

// Answers whether a text reads as a project by reading it completely; the project and the notes
// are thrown away, so replaced values in an old file are not logged here.
core::Result<void> accepts_project(std::string_view text) {
  ReadNotes ignored;
  core::Result<ProjectFile> project = project_from_json(text, ignored);
  if (!project) return core::fail(std::move(project).error());
  return {};
}

core::Error not_a_project_file(const std::filesystem::path& path) {
  return core::Error(fmt::format("Not a project file: {}", core::path_text(path)));
}

// Projects may only be written or removed directly inside the Projects folder.
core::Result<void> check_in_projects_dir(const std::filesystem::path& path, const fs::FileSystem& files) {
  core::Result<std::filesystem::path> projects = projects_dir(files);
  if (!projects) return core::fail(std::move(projects).error());
  if (!lies_directly_in(path, *projects)) return core::fail(not_a_project_file(path));
  return {};
}

// Notes are logged only for a text that did parse; for a refused one the caller reports the error
// instead.
core::Result<ProjectFile> parse_logged(std::string_view text) {
  ReadNotes notes;
  core::Result<ProjectFile> project = project_from_json(text, notes);
  if (project) log_notes(kLog, notes);
  return project;
}

// symlink_status looks at the entry itself and does not follow a link. A missing entry or a failed
// query yields a type other than regular, so both give false and the error code needs no separate
// check.
bool is_regular_file_not_link(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

}  // namespace

// The clock is read once, so created_at and saved_at of a new project are equal to the second.
ProjectFile ProjectFile::from_session(SessionState session, std::string name, const core::Clock& clock) {
  const std::string now = now_iso8601(clock);
  return ProjectFile{.version = kProjectFormatVersion,
                     .name = std::move(name),
                     .created_at = now,
                     .saved_at = now,
                     .app_version = std::string(core::kVersion),
                     .session = std::move(session)};
}

// Replaces what was held before: one path and one text at a time. The text must be one that reads
// as a project, since holds() later stands in for parsing it.
void KnownProjectText::remember(std::filesystem::path path, std::string text, std::string created_at) {
  remembered_ = true;
  path_ = std::move(path);
  text_ = std::move(text);
  created_at_ = std::move(created_at);
}

core::Result<void> ProjectFile::save(const std::filesystem::path& path, const core::Clock& clock,
                                     const fs::FileSystem& files, KnownProjectText* known) {
  if (core::Result<void> inside = check_in_projects_dir(path, files); !inside) return inside;
  // Both fields are part of the text, so they are set before it is made; they keep their new
  // values in this object even when the write fails.
  saved_at = now_iso8601(clock);
  app_version = std::string(core::kVersion);
  core::Result<std::string> text = project_to_json(*this);
  if (!text) return core::fail(text.error().context("Failed to serialize project"));
  // Equal bytes at the same path were already parsed or written as a project, so comparing them
  // replaces a full parse. If the file was changed in between, holds() is false and the text is
  // parsed.
  const auto accepts_old_file = [&](std::string_view old_text) -> core::Result<void> {
    if (known != nullptr && known->holds(path, old_text)) return {};
    return accepts_project(old_text);
  };
  if (core::Result<void> written = fs::atomic_json_write(path, *text, accepts_old_file, files); !written) {
    return written;
  }
  // Done only after the write succeeded; remembering earlier would describe bytes that are not on
  // disk. The text is moved, so it cannot be used after this.
  if (known != nullptr) known->remember(path, std::move(*text), created_at);
  return {};
}

namespace {

// The load ladder over the file's text as already read (or its read error).
core::Result<ProjectFile> load_read(const std::filesystem::path& path, core::Result<std::string> text,
                                    const fs::FileSystem& files, KnownProjectText* known) {
  if (text) {
    core::Result<ProjectFile> project = parse_logged(*text);
    if (project) {
      if (known != nullptr) known->remember(path, std::move(*text), project->created_at);
      return project;
    }
    kLog.warn("Corrupt project file {}, attempting backup recovery: {}", core::path_text(path),
              project.error().full_message());
  } else if (!text.error().has_os_errno(ENOENT)) {
    // A file that does not exist is passed over without this warning, but the backup is tried all
    // the same.
    kLog.warn("Failed to read project file {}, attempting backup: {}", core::path_text(path),
              text.error().full_message());
  }

  const std::filesystem::path backup = fs::backup_path(path);
  core::Result<std::string> backup_text = fs::read_text_file(backup, files);
  if (!backup_text) {
    return core::fail(
        backup_text.error().context(fmt::format("No usable project file at {}", core::path_text(path))));
  }
  // A project from the backup is not put into `known`, because `known` describes the bytes at
  // `path` and these came from another file.
  core::Result<ProjectFile> project = parse_logged(*backup_text);
  if (!project) {
    return core::fail(project.error().context(fmt::format("Backup {} is also corrupt", core::path_text(backup))));
  }
  kLog.warn("Recovered project from backup: {}", core::path_text(backup));
  return project;
}

}  // namespace

core::Result<ProjectFile> ProjectFile::load(const std::filesystem::path& path, const fs::FileSystem& files,
                                            KnownProjectText* known) {
  return load_read(path, fs::read_text_file(path, files), files, known);
}

// Used to carry a creation time over without necessarily parsing. The file is read once: equal
// bytes answer from `known`, otherwise the same read result, good or failed, goes down the load
// ladder.
std::optional<std::string> ProjectFile::stored_created_at(const std::filesystem::path& path,
                                                         const fs::FileSystem& files, KnownProjectText* known) {
  core::Result<std::string> text = fs::read_text_file(path, files);
  if (known != nullptr && text && known->holds(path, *text)) return known->created_at();
  core::Result<ProjectFile> project = load_read(path, std::move(text), files, known);
  if (!project) return std::nullopt;
  return std::move(project->created_at);
}

core::Result<ProjectFile> project_from_json(std::string_view text, ReadNotes& notes) {
  // Project files are large and read whole on every save (the old version is
  // checked before it may become the backup), but rarely refused: a text is
  // first read without noting where each value stood, and parsed again with
  // the positions only when that read fails, for the error's line and column.
  if (const std::optional<json::ValueTree> tree = json::parse_values(text)) {
    // The caller's list may already hold notes, so the count is taken to remove just the new ones.
    // With 3 notes before and 2 added by a failed read, the list is cut back to 3.
    const std::size_t noted = notes.size();
    core::Result<ProjectFile> project = read_project(json::Node(tree->value()), notes);
    if (project) return project;
    notes.resize(noted);  // the second read notes them again
  }
  // Also reached when the quick parse gave no tree, in which case this parse supplies the syntax
  // error.
  core::Result<json::Document> document = json::parse(text);
  if (!document) return core::fail(std::move(document).error());
  return read_project(json::Node(*document), notes);
}

// Writes one flat object, matching what read_project expects. The version comes from the constant
// and not from project.version, so the text names the format this code writes.
core::Result<std::string> project_to_json(const ProjectFile& project) {
  json::Writer out(json::Style::Pretty);
  out.begin_object();
  out.field("version", kProjectFormatVersion);
  out.field("name", project.name);
  out.field("created_at", project.created_at);
  out.field("saved_at", project.saved_at);
  out.field("app_version", project.app_version);
  write_session_members(out, project.session);
  out.end_object();
  return std::move(out).finish();
}

core::Result<std::filesystem::path> projects_dir(const fs::FileSystem& files) {
  const auto documents = platform::documents_dir();
  if (!documents) return core::fail("Could not determine home directory");
  std::filesystem::path dir = *documents / kProjectsFolderName;
  if (const std::error_code error = files.create_directories(dir)) {
    return core::fail(core::Error::from_os(
        fmt::format("Failed to create projects directory: {}", core::path_text(dir)), error));
  }
  return dir;
}

// Scans forwards once, because characters are decoded from their first byte. For "  ab " begin
// becomes 2 and end 4, giving "ab"; for white space alone begin stays at the size and end at 0,
// giving an empty view. Bytes that do not decode count as text and are kept. The result points
// into `text` and must not outlive it.
std::string_view trim_unicode_whitespace(std::string_view text) {
  // Find the first and the end of the last character that is not white space.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const core::Utf8Step step = core::decode_utf8_step(text.substr(at));
    if (!step.valid || !is_unicode_whitespace(step.code_point)) {
      // begin starts at the size, so the first character kept lowers it and later ones cannot.
      begin = std::min(begin, at);
      end = at + step.length;
    }
    at += step.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// The order of the steps shapes the result. Invalid bytes are replaced first, so the later loops
// meet whole characters; control characters become "_" before trimming, so a tab at the end stays
// as "_" instead of vanishing. " Mix: 1 " gives "Mix_ 1.velko", and an empty name gives ".velko".
std::string project_file_name(std::string_view name) {
  const std::string text = core::from_utf8_lossy(name);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const core::Utf8Step step = core::decode_utf8_step(std::string_view(text).substr(at));
    if (replaced_in_file_name(step.code_point)) {
      cleaned += '_';
    } else {
      cleaned.append(text, at, step.length);
    }
    at += step.length;
  }
  // A view into `cleaned`, which must not change from here on.
  std::string_view stem = trim_unicode_whitespace(cleaned);
  // File systems refuse names past 255 bytes; the stem is cut at a character
  // boundary to leave room for the extension and the backup's and temporary
  // files' suffixes, so a long name still saves.
  if (stem.size() > kMaxFileStemBytes) {
    std::size_t cut = 0;
    while (cut < stem.size()) {
      const std::size_t next = cut + core::decode_utf8_step(stem.substr(cut)).length;
      // A character that would pass the limit is left out whole: with 199 bytes taken and a 3-byte
      // character next, 202 is over 200 and the cut stays at 199.
      if (next > kMaxFileStemBytes) break;
      cut = next;
    }
    // The cut can fall just after a space inside the name, so the end is trimmed again.
    stem = trim_unicode_whitespace(stem.substr(0, cut));
  }
  return fmt::format("{}.{}", stem, kProjectExtension);
}

// Different names can share a path: "a/b" and "a:b" both give "a_b.velko". Whether a file is
// already there is not checked here.
core::Result<std::filesystem::path> project_path_for_name(std::string_view name, const fs::FileSystem& files) {
  core::Result<std::filesystem::path> dir = projects_dir(files);
  if (!dir) return dir;
  return *dir / project_file_name(name);
}

// Compares the whole parent, not a prefix, so an entry in a subfolder of `projects` does not
// match. A path without a file name or a parent is refused.
bool lies_directly_in(const std::filesystem::path& path, const std::filesystem::path& projects) {
  const std::optional<std::filesystem::path> parent = fs::parent_folder(path);
  return core::file_name(path) && parent && core::PathKey(*parent) == core::PathKey(projects);
}

std::string now_iso8601(const core::Clock& clock) {
  using namespace std::chrono;
  // Clamping at 0 also keeps the division and remainder below from going negative. 90061 seconds
  // is day 1 and 3661 seconds into it, giving 1970-01-02T01:01:01Z.
  const std::int64_t seconds = std::max<std::int64_t>(
      0, duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch()).count());
  const std::int64_t days = seconds / 86400;
  const std::int64_t of_day = seconds % 86400;
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, of_day / 3600,
                     of_day % 3600 / 60, of_day % 60);
}

core::Result<std::vector<ProjectListEntry>> list_projects() {
  core::Result<std::filesystem::path> dir = projects_dir();
  if (!dir) return core::fail(std::move(dir).error());
  return list_projects_in(*dir);
}

// One bad entry does not stop the listing: a file that cannot be read or parsed is skipped. Its
// backup is not tried, unlike in load. Each file is parsed whole to fill its row, so the cost
// grows with the size of the projects.
std::vector<ProjectListEntry> list_projects_in(const std::filesystem::path& folder) {
  std::vector<ProjectListEntry> rows;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return rows;
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    // When the listing breaks off part way, the rows gathered so far are still sorted and
    // returned.
    if (error) break;
    const std::filesystem::path& path = entries->path();
    if (core::extension(path) != kProjectExtension) continue;
    core::Result<std::string> text = fs::read_text_file(path);
    if (!text) continue;
    ReadNotes ignored;
    core::Result<ProjectFile> project = project_from_json(*text, ignored);
    if (!project) continue;
    const auto pads = std::ranges::count_if(project->session.drum_pads,
                                            [](const SavedPad& pad) { return pad.path.has_value(); });
    // The count is clamped, not wrapped, into the byte: 300 pads would show as 255, not 44.
    rows.push_back(ProjectListEntry{.path = path,
                                    .name = project->name,
                                    .saved_at = project->saved_at,
                                    .pad_count = core::clamp_cast<std::uint8_t>(pads)});
  }
  // The timestamps have fixed width with the year first, so text order is time order and no
  // parsing is needed.
  std::ranges::stable_sort(rows, [](const ProjectListEntry& a, const ProjectListEntry& b) {
    return a.saved_at > b.saved_at;  // std::string compares bytes as unsigned
  });
  return rows;
}

// The place is checked before the type, and both refusals give the same error. The project goes
// before its backup, so a failed removal leaves the backup in place.
core::Result<void> delete_project(const std::filesystem::path& path, const fs::FileSystem& files) {
  if (core::Result<void> inside = check_in_projects_dir(path, files); !inside) return inside;
  if (!is_regular_file_not_link(path)) return core::fail(not_a_project_file(path));
  if (const std::error_code error = files.remove_file(path)) {
    return core::fail(core::Error::from_os(fmt::format("Failed to remove {}", core::path_text(path)), error));
  }
  const std::filesystem::path backup = fs::backup_path(path);
  // No backup, or one that is a link, is left as it is and the deletion still counts as done.
  if (!is_regular_file_not_link(backup)) return {};
  if (const std::error_code error = files.remove_file(backup)) {
    kLog.warn("Failed to remove backup {}: {}", core::path_text(backup), core::os_error_text(error));
  }
  return {};
}

// Lines without the "- " mark are skipped, so a list may hold headings and blank lines. "# A\n-
// red\r\n- blue" gives "red" and "blue": the last line needs no line feed, since substr with npos
// takes the rest.
std::vector<std::string> parse_word_list(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("- ")) words.emplace_back(line.substr(2));
  }
  return words;
}

std::vector<std::string> name_adjectives() { return parse_word_list(detail::kAdjectiveList); }
std::vector<std::string> name_nouns() { return parse_word_list(detail::kNounList); }

// Uses the local date, while created_at is in UTC, so near midnight the two dates can differ by a
// day.
std::string random_project_name(core::Random& random, const core::Clock& clock) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.system_now());
  std::tm local{};
  localtime_r(&now, &local);
  const std::vector<std::string> adjectives = name_adjectives();
  const std::vector<std::string> nouns = name_nouns();
  const auto pick = [&random](const std::vector<std::string>& words) -> const std::string& {
    // The upper bound is the last index, so 254 words draw from 0 to 253. An empty list would make
    // it -1; the words must not be empty.
    return words[static_cast<std::size_t>(random.uniform_int(0, static_cast<std::int64_t>(words.size()) - 1))];
  };
  // std::tm counts years from 1900 and months from 0, so 124 and 0 print as 2024 and 01.
  return fmt::format("{:04}-{:02}-{:02} {} {}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     pick(adjectives), pick(nouns));
}

}  // namespace state
