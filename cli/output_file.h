// SPDX-License-Identifier: GPL-3.0-or-later
// The files a command writes: checked against its inputs and each other before any work, written
// to temporaries beside them, and put in place all together at the end, or none of them.
#pragma once

#include <string>
#include <vector>

#include "platform/replace_file.h"

// A file named on the command line and what it is to the command ("the input", "the waterfall"),
// for the messages.
struct NamedFile {
  std::string path;
  std::string role;
};

// False, with the usage error in error, if an output is an input or another output: the same
// path, another name for it (a symbolic link, "./"), or the same file by device and inode; or if
// two outputs are "-", which standard output cannot both take.
bool CheckSeparateFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                        std::string& error);

// Whether path can take an output: nothing there yet, a regular file, or a symbolic link to one
// (resolved gets the file the link leads to, which is then replaced). False with "cannot write
// PATH: is a FIFO" and the like: a device, FIFO, socket or directory is never replaced.
bool CheckOutputPath(const std::string& path, std::string& resolved, std::string& error);

// One output of a run: standard output for "-", else a temporary beside the file that replaces it
// at CommitOutputs and is removed if the run fails or is interrupted.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False with "cannot write PATH: reason" if the path cannot take the output.
  bool Open(const std::string& path, std::string& error);
  bool IsStandardOutput() const { return standard_; }
  // Where to write: the temporary, or standard output. Writers may close only duplicates of it.
  int Fd() const;
  const std::string& Path() const { return path_; }

 private:
  friend bool CommitOutputs(const std::vector<OutputFile*>& outputs, std::string& error);
  void Discard();

  std::string path_;
  bool standard_ = false;
  ReplacementFile file_;
  int slot_ = -1;  // the interrupt cleanup's registration of the temporary
};

// Renames every output into place, with interrupts held back; if one fails, those already in
// place are removed again and the rest discarded. False with "cannot write PATH: reason".
bool CommitOutputs(const std::vector<OutputFile*>& outputs, std::string& error);

// The name of the nth picture when one is split: WF.png, WF-2.png, WF-3.png...
std::string NumberedPath(const std::string& path, int n);
