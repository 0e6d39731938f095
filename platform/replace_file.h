// SPDX-License-Identifier: GPL-3.0-or-later
// Writing an output file whole or not at all: the data goes to a temporary file beside it, which
// is renamed into place only when everything was written.
#pragma once

#include <functional>
#include <string>

class ReplacementFile {
 public:
  ReplacementFile() = default;
  // An uncommitted temporary is removed.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates the temporary beside path, with the permission bits (and, where allowed, the owner)
  // of the file it will replace, or those of a new file. False with the reason ("Permission
  // denied") in reason.
  bool Create(const std::string& path, std::string& reason);
  // The temporary, open for writing; it stays ours to close.
  int Fd() const { return fd_; }
  const std::string& TempPath() const { return tmp_; }
  const std::string& Path() const { return path_; }
  // Closes the temporary and renames it over path. False with the reason; then the temporary is
  // gone and path untouched.
  bool Commit(std::string& reason);
  // Closes and removes the temporary.
  void Discard();

 private:
  std::string path_, tmp_;
  int fd_ = -1;
};

// The whole of it in one call: write gets the temporary, open (fd, which it must close) and by
// name, and says whether it wrote everything. False, with "cannot write <path>: <reason>" in error,
// if anything failed; then no file is left behind under either name.
bool ReplaceFile(const std::string& path,
                 const std::function<bool(int fd, const std::string& tmpPath)>& write,
                 std::string& error);
