// SPDX-License-Identifier: GPL-3.0-or-later
// Day folders sort by name as they do by date, so the oldest is the first name. Sizes are the
// lengths of the files themselves (links not followed).
#include "station/reception/archive_space.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool DayName(const std::string& name) {
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

uint64_t FolderBytes(const fs::path& folder) {
  uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    struct stat st {};
    // Lengths, as a file manager shows them: the same on every file system.
    if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      total += static_cast<uint64_t>(st.st_size);
    }
  }
  return total;
}

}  // namespace

std::vector<ArchiveDay> ArchiveDays(const std::string& root) {
  std::vector<ArchiveDay> days;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!DayName(name) || it->is_symlink(ec) || !it->is_directory(ec)) continue;
    days.push_back({name, FolderBytes(it->path())});
  }
  std::sort(days.begin(), days.end(),
            [](const ArchiveDay& a, const ArchiveDay& b) { return a.name < b.name; });
  return days;
}

std::vector<std::string> TrimArchive(const std::string& root, uint64_t limitBytes,
                                     const std::string& today, std::string& error) {
  error.clear();
  std::vector<std::string> removed;
  const std::vector<ArchiveDay> days = ArchiveDays(root);
  uint64_t total = 0;
  for (const ArchiveDay& d : days) total += d.bytes;
  for (const ArchiveDay& d : days) {
    if (total <= limitBytes || d.name >= today) break;
    std::error_code ec;
    // remove_all removes a link inside the day, never what it points to.
    fs::remove_all(fs::path(root) / d.name, ec);
    if (ec) {
      error = "cannot remove " + (fs::path(root) / d.name).string() + ": " + ec.message();
      break;
    }
    total -= d.bytes;
    removed.push_back(d.name);
  }
  return removed;
}
