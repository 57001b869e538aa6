#include "packs/download/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.hpp"

namespace packs::download {
namespace {

std::error_code last_os_error() { return {errno, std::generic_category()}; }

class NoFollowFile final : public fs::WritableFile {
 public:
  explicit NoFollowFile(int fd) : fd_(fd) {}

  std::error_code write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return last_os_error();
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  std::error_code sync() override {
    while (::fsync(fd_.get()) != 0) {
      if (errno != EINTR) return last_os_error();
    }
    return {};
  }

 private:
  core::UniqueFd fd_;
};

}  // namespace

std::expected<std::unique_ptr<fs::WritableFile>, std::error_code> PackFiles::create_file_no_follow(
    const std::filesystem::path& file) const {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  return std::make_unique<NoFollowFile>(fd);
}

const PackFiles& os_pack_files() {
  static const PackFiles files;
  return files;
}

}  // namespace packs::download
