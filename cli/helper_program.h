// SPDX-License-Identifier: GPL-3.0-or-later
// The programs quintor2 hands over to (the window, the live beacon): each loads libraries the
// commands never need, so they are programs of their own in the libexec folder.
#pragma once

#include <string>

// The program: beside this one in a build tree, else where it is installed.
std::string HelperProgram(const char* name);
// Becomes that program with these arguments (the process number stays, so whoever started it
// can still signal it); returns 1 after saying why it could not.
int BecomeHelperProgram(const char* name, char** argv);
