// Writing an output file whole or not at all: the data goes to a temporary file beside it, which
// is renamed into place only when everything was written.
#pragma once

#include <functional>
#include <string>

// write gets the temporary file, open (fd, which it must close) and by name, and says whether it
// wrote everything. False, with "cannot write <path>" in error, if anything failed; then no file
// is left behind under either name.
bool ReplaceFile(const std::string& path,
                 const std::function<bool(int fd, const std::string& tmpPath)>& write,
                 std::string& error);
