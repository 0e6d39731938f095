// SPDX-License-Identifier: GPL-3.0-or-later
// How much room the archive takes, and making room: whole UTC days removed, oldest first, until
// the days left fit the space the operator allows. Today's folder is never removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveDay {
  std::string name;  // 2026-12-17
  uint64_t bytes = 0;
};

// The day folders in root (named YYYY-MM-DD; a link of that name is not one), oldest first, each
// with the bytes of the files in it.
std::vector<ArchiveDay> ArchiveDays(const std::string& root);

// Removes the oldest day folders of root until the days' total is at most limitBytes, never the
// folder named today (nor any later one) and only folders, never a link. Returns the days
// removed; what could not be removed is in error ("" when all went well).
std::vector<std::string> TrimArchive(const std::string& root, uint64_t limitBytes,
                                     const std::string& today, std::string& error);
