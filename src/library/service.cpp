/*
 * Runs the library's database work on one thread, so no other thread touches the connection or the
 * hash cache. The thread takes requests off the channel, and their type picks a serve overload.
 * Lookups turn the path into a content hash and a modification time, query with both, and send
 * back a value or nothing; stores add the size and canonical path, write the rows and send no
 * reply. A failed request ends in the log or an empty answer, and the loop goes on. The owning
 * service ends the thread by queueing Shutdown and joining.
 */
#include "library/service.hpp"

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/path.hpp"
#include "core/quoted.hpp"
#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "library/hash.hpp"
#include "library/rows.hpp"
#include "logging/log.hpp"

namespace library {
namespace {

namespace stdfs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::library"};

// What the database thread owns.
struct Database {
  sqlite::Connection connection;
  hash::HashCache hash_cache;
};

// The final component of the path in its debug form, Some("kick.wav"), or
// None when the path ends in no name ("/", "a/..").
std::string display_name(const stdfs::path& path) {
  const stdfs::path last = core::PathKey(path).path().filename();
  if (last.empty() || last == "." || last == "..") return "None";
  return core::debug_option(std::optional<stdfs::path>(last));
}

bool metadata_readable(const stdfs::path& path) {
  std::error_code ec;
  (void)stdfs::status(path, ec);
  return !ec;
}

// The absolute path with links resolved, or the path as given when that
// fails; as text, with bytes that are not UTF-8 replaced.
std::string canonical_text(const stdfs::path& path) {
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(path, ec);
  return core::from_utf8_lossy((ec ? path : canonical).native());
}

// The hash and modification time that decide whether a stored result is current.
struct CurrentFile {
  std::string content_hash;
  std::string modified_at;
};

// Stops at the first of hash, modification time and size that fails, so no row is written from
// partial facts. The canonical path does not fail here: it falls back to the given path.
core::Result<rows::FileFacts> file_facts(Database& db, const stdfs::path& path) {
  auto content_hash = db.hash_cache.get_or_compute(path);
  if (!content_hash) return core::fail(content_hash.error());
  auto modified_at = hash::get_modified_time(path);
  if (!modified_at) return core::fail(modified_at.error());
  std::error_code ec;
  const std::uintmax_t size = stdfs::file_size(path, ec);
  if (ec) return core::fail(core::Error::os(ec));
  return rows::FileFacts{std::move(*content_hash), canonical_text(path), core::clamp_cast<std::int64_t>(size),
                         std::move(*modified_at)};
}

// The quiet form used by the lookups that log nothing of the file itself.
std::optional<CurrentFile> current_file(Database& db, const stdfs::path& path) {
  if (!metadata_readable(path)) return std::nullopt;
  auto content_hash = db.hash_cache.get_or_compute(path);
  if (!content_hash) return std::nullopt;
  auto modified_at = hash::get_modified_time(path);
  if (!modified_at) return std::nullopt;
  return CurrentFile{std::move(*content_hash), std::move(*modified_at)};
}

template <typename Reply>
void answer(const ReplySender<Reply>& reply, Reply value) {
  // The asker may have stopped waiting; its answer is then dropped.
  (void)reply.send(std::move(value));
}

// The early returns all give the asker the same empty answer; only the debug log tells the reasons
// apart, and an unreadable modification time is not logged. Unlike the other two lookups, a hit
// here also moves the access time.
std::optional<schema::ClassificationRecord> find_classification(Database& db, const stdfs::path& path) {
  if (!metadata_readable(path)) {
    kLog.debug("Library cache miss: file does not exist {}", display_name(path));
    return std::nullopt;
  }
  auto content_hash = db.hash_cache.get_or_compute(path);
  if (!content_hash) {
    kLog.debug("Failed to compute hash for {}: {}", core::quoted(path), content_hash.error().full_message());
    return std::nullopt;
  }
  auto modified_at = hash::get_modified_time(path);
  if (!modified_at) return std::nullopt;

  auto lookup = rows::find_classification(db.connection, *content_hash, *modified_at);
  if (!lookup) {
    kLog.debug("Library query error for {}: {}", display_name(path), lookup.error().full_message());
    return std::nullopt;
  }
  if (std::holds_alternative<rows::NoRecord>(*lookup)) {
    kLog.debug("Library cache miss: no record for {} (hash: {})", display_name(path), *content_hash);
    return std::nullopt;
  }
  // Same content under a different modification time, for example after the file was touched. The
  // old rows stay in place; the next store for this hash sees the differing time and clears them.
  if (const auto* stale = std::get_if<rows::StaleRecord>(&*lookup)) {
    kLog.debug("Library cache invalidated: modified_at mismatch for {} (stored: {}, current: {})",
               display_name(path), stale->stored_modified_at, *modified_at);
    return std::nullopt;
  }
  (void)rows::touch_access(db.connection, *content_hash);
  // The record was read before the access time was moved, so a failure there does not cost the
  // asker its answer. The two other alternatives have returned above, so std::get cannot throw.
  return std::get<schema::ClassificationRecord>(std::move(*lookup));
}

bool has_classification(Database& db, const stdfs::path& path) {
  const auto file = current_file(db, path);
  if (!file) return false;
  return rows::has_current_classification(db.connection, file->content_hash, file->modified_at).value_or(false);
}

std::optional<schema::LoopAnalysisRecord> find_loop_analysis(Database& db, const stdfs::path& path) {
  const auto file = current_file(db, path);
  if (!file) return std::nullopt;
  auto lookup = rows::find_loop_analysis(db.connection, file->content_hash, file->modified_at);
  if (!lookup) {
    kLog.debug("Loop analysis query error for {}: {}", display_name(path), lookup.error().full_message());
    return std::nullopt;
  }
  if (auto* record = std::get_if<schema::LoopAnalysisRecord>(&*lookup)) return std::move(*record);
  return std::nullopt;
}

// Shared path of both stores; `write` is the rows function that matches the request type, and it
// is not called when the facts fail. No reply is sent, so the warning is the only sign of a
// failure.
template <typename Request, typename Store>
void store(Database& db, const Request& request, std::string_view what, Store write) {
  auto facts = file_facts(db, request.path);
  auto stored = facts ? write(db.connection, *facts, request) : core::Result<void>(core::fail(facts.error()));
  if (!stored) {
    kLog.warn("Failed to store {} for {}: {}", what, core::quoted(request.path), stored.error().full_message());
  }
}

// The visitor in database_thread selects among these overloads by the request's type. A new kind
// of request without an overload here does not compile.
void serve(Database& db, const GetClassification& request) {
  answer(request.reply, find_classification(db, request.path));
}

void serve(Database& db, const StoreClassification& request) {
  store(db, request, "classification", rows::store_classification);
}

void serve(Database& db, const HasClassification& request) {
  answer(request.reply, has_classification(db, request.path));
}

void serve(Database& db, const GetLoopAnalysis& request) {
  answer(request.reply, find_loop_analysis(db, request.path));
}

void serve(Database& db, const StoreLoopAnalysis& request) {
  store(db, request, "loop analysis", rows::store_loop_analysis);
}

void database_thread(sqlite::Connection connection, core::Receiver<LibraryRequest> requests) {
  Database db{std::move(connection), {}};
  while (std::optional<LibraryRequest> request = requests.recv()) {
    // Shutdown takes its turn in the queue: with a lookup, a store, Shutdown and another lookup
    // queued, the first two are served and the last is destroyed unanswered.
    if (std::holds_alternative<Shutdown>(*request)) {
      kLog.info("Library service shutting down");
      break;
    }
    std::visit([&](const auto& r) {
      if constexpr (!std::is_same_v<std::decay_t<decltype(r)>, Shutdown>) serve(db, r);
    }, *request);
  }
  // Close the queue before anything else: the requests still in it are
  // destroyed now, so their askers wake with nothing instead of waiting on
  // handles that the decode workers keep alive, and later sends fail at once.
  { [[maybe_unused]] core::Receiver<LibraryRequest> closing = std::move(requests); }
}

}  // namespace

LibraryService LibraryService::start(sqlite::Connection connection) {
  auto [sender, receiver] = core::channel<LibraryRequest>();
  return start(std::move(connection), std::move(sender), std::move(receiver));
}

LibraryService LibraryService::start(sqlite::Connection connection, core::Sender<LibraryRequest> sender,
                                     core::Receiver<LibraryRequest> receiver) {
  std::jthread thread = core::spawn_thread(
      "library", [connection = std::move(connection), receiver = std::move(receiver)]() mutable {
        database_thread(std::move(connection), std::move(receiver));
      });
  return LibraryService(std::move(sender), std::move(thread));
}

// The old thread must end through stop() before the members are replaced. The move assignment of
// std::jthread would join it without sending Shutdown, and it could wait in recv for as long as
// some handle keeps the channel open.
LibraryService& LibraryService::operator=(LibraryService&& other) noexcept {
  if (this != &other) {
    stop();
    sender_ = std::move(other.sender_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

LibraryService::~LibraryService() { stop(); }

void LibraryService::stop() {
  // A moved-from service, or one already stopped, has no joinable thread and nothing to end.
  if (!thread_.joinable()) return;
  (void)sender_.send(Shutdown{});
  { [[maybe_unused]] core::Sender<LibraryRequest> released = std::move(sender_); }
  // This service's sender is released by now, so it does not hold the channel open during the
  // wait. Must not run on the library thread, which would then wait for itself.
  thread_.join();
}

}  // namespace library
