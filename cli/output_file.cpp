// SPDX-License-Identifier: GPL-3.0-or-later
// Outputs are compared by device and inode once files exist, and by their normalised absolute
// path before, so neither a symbolic link nor "./" can make one file two outputs.
#include "cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/command_line.h"
#include "cli/interrupt.h"

namespace fs = std::filesystem;

namespace {

// Keeps a command's outputs apart from its inputs and from each other, and puts them in place
// together. CheckSeparateFiles compares the files a command line names; OutputFile then writes
// each result to a temporary file that the signal handler knows of, and CommitOutputs moves them
// to their final names at the end. An OutputFile destroyed before that discards its file. Standard
// output has no temporary file, so what was written there cannot be taken back.
struct Identity {
  bool standard = false;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string canonical;
};

// Gathers device and inode if the file exists, and a path with links resolved as far as it exists:
// with no folder `new`, `new/../a.png` and `a.png` agree before either is there. output picks
// which standard stream a - stands for.
Identity Identify(const std::string& path, bool output) {
  Identity id;
  struct stat st {};
  if (IsStandardStream(path)) {
    id.standard = true;
    // A redirection can make standard input or output a file named elsewhere on the line.
    if (fstat(output ? STDOUT_FILENO : STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
      id.exists = true;
      id.dev = st.st_dev;
      id.ino = st.st_ino;
    }
    // canonical stays empty, so a pipe or a terminal here matches no named file.
    return id;
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  id.canonical = (ec ? absolute.lexically_normal() : canonical).string();
  if (stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

// Inodes also catch hard links, whose paths differ; the path serves for files not there yet.
bool SameFile(const Identity& a, const Identity& b) {
  if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino) return true;
  return !a.canonical.empty() && a.canonical == b.canonical;
}

}  // namespace

bool CheckSeparateFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                        std::string& error) {
  std::vector<Identity> in, out;
  for (const NamedFile& f : inputs) in.push_back(Identify(f.path, false));
  for (const NamedFile& f : outputs) out.push_back(Identify(f.path, true));
  for (size_t o = 0; o < outputs.size(); ++o) {
    const std::string shown = ShownPath(outputs[o].path, true);
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (SameFile(out[o], in[i])) {
        error = shown + " is both " + inputs[i].role + " and " + outputs[o].role;
        return false;
      }
    }
    for (size_t p = 0; p < o; ++p) {
      // Two outputs on a pipe have no device and inode recorded, so SameFile would let them
      // through; the flags catch them.
      if (out[o].standard && out[p].standard) {
        error = "standard output cannot take both " + outputs[p].role + " and " + outputs[o].role;
        return false;
      }
      if (SameFile(out[o], out[p])) {
        error = shown + " is both " + outputs[p].role + " and " + outputs[o].role;
        return false;
      }
    }
  }
  return true;
}

bool CheckOutputPath(const std::string& path, std::string& resolved, std::string& error) {
  struct stat st {};
  // lstat sees the link itself, so a link to nothing is refused below instead of passing for a new
  // file.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = "cannot write " + path + ": " + Reason(errno);
      return false;
    }
    resolved = path;  // a new file; whether its folder takes it shows when it is created
    return true;
  }
  if (S_ISREG(st.st_mode)) {
    resolved = path;
    return true;
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
      error = "cannot write " + path + ": a symbolic link to nothing (" + Reason(errno) + ")";
      return false;
    }
    if (!S_ISREG(target.st_mode)) {
      error =
          "cannot write " + path + ": " + KindReason(target.st_mode) + " (through a symbolic link)";
      return false;
    }
    std::error_code ec;
    // The target's path is what gets created and replaced, so the link stays a link.
    resolved = fs::canonical(path, ec).string();
    if (ec) {
      error = "cannot write " + path + ": " + ec.message();
      return false;
    }
    return true;
  }
  error = "cannot write " + path + ": " + KindReason(st.st_mode);
  return false;
}

OutputFile::~OutputFile() {
  Discard();
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  if (IsStandardStream(path)) {
    if (isatty(STDOUT_FILENO)) {
      error = "cannot write standard output: it is a terminal (redirect it to a file or a pipe)";
      return false;
    }
    standard_ = true;
    return true;
  }
  std::string resolved, reason;
  if (!CheckOutputPath(path, resolved, error)) return false;
  InterruptsHeld held;  // created and registered as one step
  if (!file_.Create(resolved, reason)) {
    error = "cannot write " + path + ": " + reason;
    return false;
  }
  // The temporary name is registered, not the final one: an interrupt must not remove a file that
  // was there before the run.
  slot_ = RegisterForCleanup(file_.TempPath());
  if (slot_ < 0) {
    file_.Discard();
    error = "cannot write " + path + ": the name is too long";
    return false;
  }
  return true;
}

int OutputFile::Fd() const {
  return standard_ ? STDOUT_FILENO : file_.Fd();
}

void OutputFile::Discard() {
  file_.Discard();  // before the registration goes, so an interrupt between still removes it
  UnregisterCleanup(slot_);
  // UnregisterCleanup ignores -1, so a second Discard, as from the destructor, cannot free a place
  // that another file has since taken.
  slot_ = -1;
  standard_ = false;
}

// Checks each output before placing the first, so a name that cannot be written is found while
// nothing is placed yet. If placing fails later, say at the third, the two already placed are
// removed and the rest discarded.
bool CommitOutputs(const std::vector<OutputFile*>& outputs, std::string& error) {
  InterruptsHeld held;
  // Something else may have taken a name during the run (a FIFO made there, say): it stays.
  for (OutputFile* out : outputs) {
    std::string resolved;
    if (!out->standard_ && !CheckOutputPath(out->path_, resolved, error)) {
      for (OutputFile* rest : outputs) rest->Discard();
      return false;
    }
  }
  std::vector<std::string> placed;
  for (OutputFile* out : outputs) {
    if (out->standard_) continue;
    std::string reason, path = out->file_.Path();
    if (!out->file_.Commit(reason)) {
      error = "cannot write " + out->path_ + ": " + reason;
      for (const std::string& p : placed) unlink(p.c_str());
      for (OutputFile* rest : outputs) rest->Discard();
      return false;
    }
    UnregisterCleanup(out->slot_);
    out->slot_ = -1;
    placed.push_back(path);
  }
  return true;
}

// Copy 1 keeps its name; otherwise the number goes before the last extension: out.png with 3
// becomes out-3.png, a.tar.gz with 2 becomes a.tar-2.gz.
std::string NumberedPath(const std::string& path, int n) {
  if (n <= 1) return path;
  fs::path p(path);
  fs::path name = p.filename();
  std::string numbered = name.stem().string() + "-" + std::to_string(n) + name.extension().string();
  return (p.parent_path() / numbered).string();
}
