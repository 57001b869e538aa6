#pragma once
// A file system for tests that fails chosen operations on chosen files and
// otherwise does the real thing. CI runs as root, so this is how tests stage a
// refused permission or a full disk. Test-thread only.

#include <memory>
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
    Write,  // on a file from create_file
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
    return std::make_unique<FaultyFile>(std::move(*real), fault(Op::Write, file), fault(Op::Sync, file));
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
    FaultyFile(std::unique_ptr<fs::WritableFile> real, std::error_code write_error, std::error_code sync_error)
        : real_(std::move(real)), write_error_(write_error), sync_error_(sync_error) {}
    std::error_code write_all(std::string_view bytes) override {
      return write_error_ ? write_error_ : real_->write_all(bytes);
    }
    std::error_code sync() override { return sync_error_ ? sync_error_ : real_->sync(); }

   private:
    std::unique_ptr<fs::WritableFile> real_;
    std::error_code write_error_;
    std::error_code sync_error_;
  };

  std::error_code fault(Op op, const std::filesystem::path& path) const {
    for (const Fault& f : faults_) {
      if (f.op == op && (f.file_name.empty() || path.filename().native() == f.file_name)) return f.error;
    }
    return {};
  }

  std::vector<Fault> faults_;
};

inline std::error_code permission_denied() { return std::make_error_code(std::errc::permission_denied); }

}  // namespace test_support
