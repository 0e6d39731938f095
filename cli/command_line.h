// What the offline commands share: the one-line error and number parsing.
#pragma once

#include <string>

// "quintor2: message" on standard error; returns the usage-error status 2.
int Fail(const std::string& message);
// A whole decimal number in low..high; false (value unchanged) for anything else.
bool ParseInt(const char* text, int low, int high, int& value);

// The commands, each given the whole command line (argv[1] is the command's name).
int Encode(int argc, char** argv);
int Decode(int argc, char** argv);
