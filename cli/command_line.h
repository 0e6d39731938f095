// What the offline commands share: the one-line error, number parsing and the whole-or-nothing
// PNG writer.
#pragma once

#include <string>

class QImage;

// "quintor2: message" on standard error; returns the usage-error status 2.
int Fail(const std::string& message);
// A whole decimal number in low..high; false (value unchanged) for anything else.
bool ParseInt(const char* text, int low, int high, int& value);
// Writes an image as PNG, whole or not at all; false with the reason in error.
bool SavePng(const QImage& image, const std::string& path, std::string& error);

// The commands, each given the whole command line (argv[1] is the command's name).
int Encode(int argc, char** argv);
int Decode(int argc, char** argv);
