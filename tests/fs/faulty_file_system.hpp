#pragma once
// A file system for tests that fails chosen operations on chosen files and
// otherwise does the real thing. CI runs as root, so this is how tests stage a
// refused permission or a full disk. stop_after() stands in for a crash: from
// a chosen operation on, every call fails and changes nothing, so the files
// on disk are what a process killed at that point would leave. Test-thread
// only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fs/file_system.hpp"

namespace test_support {

class FaultyFileSystem : public fs::FileSystem {
 public:
  enum class Op {
    CreateDirectories,
    ReadFile,
    CreateFile,
    Write,  // on a file from create_file (write_all and write_at)
    Sync,   // on a file from create_file
    CopyFile,
    Rename,
    RemoveFile,
    RemoveEmptyDir,
    RemoveAll,
  };

  // Makes `op` fail with `error` on every path whose final component is
  // `file_name`, or on every path when `file_name` is empty. For CopyFile and
  // Rename the source path is matched.
  void fail(Op op, std::error_code error, std::string file_name = {}) {
    faults_.push_back({op, error, std::move(file_name)});
  }

  // Lets `operations` calls through (each write and flush of a created file
  // counts as one); every later call fails with an I/O error.
  void stop_after(int operations) { operations_left_ = operations; }
  // The calls made so far, failed ones included.
  int operations() const { return operations_; }

  std::error_code create_directories(const std::filesystem::path& dir) const override {
    if (auto ec = fault(Op::CreateDirectories, dir)) return ec;
    return FileSystem::create_directories(dir);
  }
  std::expected<std::string, std::error_code> read_file(const std::filesystem::path& file) const override {
    if (auto ec = fault(Op::ReadFile, file)) return std::unexpected(ec);
    return FileSystem::read_file(file);
  }
  std::expected<std::unique_ptr<fs::WritableFile>, std::error_code> create_file(
      const std::filesystem::path& file) const override {
    if (auto ec = fault(Op::CreateFile, file)) return std::unexpected(ec);
    auto real = FileSystem::create_file(file);
    if (!real) return real;
    return std::make_unique<FaultyFile>(std::move(*real), *this, file);
  }
  std::error_code copy_file(const std::filesystem::path& from, const std::filesystem::path& to) const override {
    if (auto ec = fault(Op::CopyFile, from)) return ec;
    return FileSystem::copy_file(from, to);
  }
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) const override {
    if (auto ec = fault(Op::Rename, from)) return ec;
    return FileSystem::rename(from, to);
  }
  std::error_code remove_file(const std::filesystem::path& file) const override {
    if (auto ec = fault(Op::RemoveFile, file)) return ec;
    return FileSystem::remove_file(file);
  }
  std::error_code remove_empty_dir(const std::filesystem::path& dir) const override {
    if (auto ec = fault(Op::RemoveEmptyDir, dir)) return ec;
    return FileSystem::remove_empty_dir(dir);
  }
  std::error_code remove_all(const std::filesystem::path& target) const override {
    if (auto ec = fault(Op::RemoveAll, target)) return ec;
    return FileSystem::remove_all(target);
  }

 private:
  struct Fault {
    Op op;
    std::error_code error;
    std::string file_name;
  };

  class FaultyFile : public fs::WritableFile {
   public:
    FaultyFile(std::unique_ptr<fs::WritableFile> real, const FaultyFileSystem& owner, std::filesystem::path path)
        : real_(std::move(real)), owner_(owner), path_(std::move(path)) {}
    std::error_code write_all(std::string_view bytes) override {
      if (auto ec = owner_.fault(Op::Write, path_)) return ec;
      return real_->write_all(bytes);
    }
    std::error_code write_at(std::uint64_t offset, std::string_view bytes) override {
      if (auto ec = owner_.fault(Op::Write, path_)) return ec;
      return real_->write_at(offset, bytes);
    }
    std::error_code sync() override {
      if (auto ec = owner_.fault(Op::Sync, path_)) return ec;
      return real_->sync();
    }

   private:
    std::unique_ptr<fs::WritableFile> real_;
    const FaultyFileSystem& owner_;
    std::filesystem::path path_;
  };

  std::error_code fault(Op op, const std::filesystem::path& path) const {
    ++operations_;
    if (operations_left_ && (*operations_left_)-- <= 0) return std::make_error_code(std::errc::io_error);
    for (const Fault& f : faults_) {
      if (f.op == op && (f.file_name.empty() || path.filename().native() == f.file_name)) return f.error;
    }
    return {};
  }

  std::vector<Fault> faults_;
  mutable std::optional<int> operations_left_;
  mutable int operations_ = 0;
};

inline std::error_code permission_denied() { return std::make_error_code(std::errc::permission_denied); }

}  // namespace test_support
