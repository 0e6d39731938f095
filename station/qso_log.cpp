// SPDX-License-Identifier: GPL-3.0-or-later
// ADIF 3 records in ADI form, and the append-only log file. Numbers are written without the
// locale (Qt sets the user's), as ADIF wants a point before the decimals.
#include "station/qso_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#ifndef QUINTOR_VERSION
#define QUINTOR_VERSION "unknown"
#endif

namespace {

// ADIF 3.1.4's band table, lower and upper edges in Hz, both included.
struct Band {
  const char* name;
  int64_t low, high;
};
constexpr Band kBands[] = {
    {"2190m", 135'700, 137'800},
    {"630m", 472'000, 479'000},
    {"560m", 501'000, 504'000},
    {"160m", 1'800'000, 2'000'000},
    {"80m", 3'500'000, 4'000'000},
    {"60m", 5'060'000, 5'450'000},
    {"40m", 7'000'000, 7'300'000},
    {"30m", 10'100'000, 10'150'000},
    {"20m", 14'000'000, 14'350'000},
    {"17m", 18'068'000, 18'168'000},
    {"15m", 21'000'000, 21'450'000},
    {"12m", 24'890'000, 24'990'000},
    {"10m", 28'000'000, 29'700'000},
    {"8m", 40'000'000, 45'000'000},
    {"6m", 50'000'000, 54'000'000},
    {"5m", 54'000'001, 69'900'000},
    {"4m", 70'000'000, 71'000'000},
    {"2m", 144'000'000, 148'000'000},
    {"1.25m", 222'000'000, 225'000'000},
    {"70cm", 420'000'000, 450'000'000},
    {"33cm", 902'000'000, 928'000'000},
    {"23cm", 1'240'000'000, 1'300'000'000},
    {"13cm", 2'300'000'000, 2'450'000'000},
    {"9cm", 3'300'000'000, 3'500'000'000},
    {"6cm", 5'650'000'000, 5'925'000'000},
    {"3cm", 10'000'000'000, 10'500'000'000},
    {"1.25cm", 24'000'000'000, 24'250'000'000},
    {"6mm", 47'000'000'000, 47'200'000'000},
    {"4mm", 75'500'000'000, 81'000'000'000},
    {"2.5mm", 119'980'000'000, 123'000'000'000},
    {"2mm", 134'000'000'000, 149'000'000'000},
    {"1mm", 241'000'000'000, 250'000'000'000},
    {"submm", 300'000'000'000, 7'500'000'000'000},
};

// The frequency to the hertz; none when it is no frequency at all.
std::optional<int64_t> WholeHz(double hz) {
  if (!std::isfinite(hz) || hz <= 0 || hz > 1e15) return std::nullopt;
  return static_cast<int64_t>(std::llround(hz));
}

// U+00C0..U+00FF and U+0100..U+017F without their accents; '*' marks the few that take two
// letters, spelled out in TwoLetters.
constexpr char kLatin1[] =
    "AAAAAA*CEEEEIIII"
    "DNOOOOOxOUUUUY**"
    "aaaaaa*ceeeeiiii"
    "dnooooo/ouuuuy*y";
constexpr char kLatinA[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLlLlLlNnNnNnnNnOoOoOo**RrRrRrSs"
    "SsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof kLatin1 - 1 == 64 && sizeof kLatinA - 1 == 128);

const char* TwoLetters(uint32_t c) {
  switch (c) {
    case 0xC6:
      return "AE";
    case 0xDE:
      return "TH";
    case 0xDF:
      return "ss";
    case 0xE6:
      return "ae";
    case 0xFE:
      return "th";
    case 0x132:
      return "IJ";
    case 0x133:
      return "ij";
    case 0x152:
      return "OE";
    case 0x153:
      return "oe";
    default:
      return "?";
  }
}

// The ASCII a code point beyond ASCII is written as.
std::string AsciiFor(uint32_t c) {
  char one = '?';
  if (c >= 0xC0 && c <= 0xFF) {
    one = kLatin1[c - 0xC0];
  } else if (c >= 0x100 && c <= 0x17F) {
    one = kLatinA[c - 0x100];
  } else if (c == 0xA0) {
    one = ' ';
  } else if (c == 0x2018 || c == 0x2019) {
    one = '\'';
  } else if (c == 0x201C || c == 0x201D) {
    one = '"';
  } else if (c == 0x2013 || c == 0x2014) {
    one = '-';
  } else if (c == 0x2026) {
    return "...";
  }
  if (one == '*') return TwoLetters(c);
  return std::string(1, one);
}

// The next code point of UTF-8 text at i, moving i past it; none for a byte that starts no
// valid sequence (it is passed over alone).
std::optional<uint32_t> NextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  int more = 0;
  uint32_t c = 0, least = 0;
  if ((b & 0xE0) == 0xC0) {
    more = 1, c = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    more = 2, c = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    more = 3, c = b & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  size_t j = i;
  for (int k = 0; k < more; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  i = j;
  return c;
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// "<NAME:LENGTH>data ", or nothing for no data. The length makes any character of the data
// safe, '<' and '>' included.
void Field(std::string& out, const char* name, const std::string& data) {
  if (data.empty()) return;
  out += '<';
  out += name;
  out += ':';
  out += std::to_string(data.size());
  out += '>';
  out += data;
  out += ' ';
}

std::string AdifDate(UtcTime t) {
  std::string date = UtcDate(t);  // 2026-12-17
  std::erase(date, '-');
  return date;
}

std::string FrequencyMhz(int64_t hz) {
  std::string fraction = std::to_string(hz % 1'000'000);
  fraction.insert(0, 6 - fraction.size(), '0');
  return std::to_string(hz / 1'000'000) + "." + fraction;
}

std::string Why(int error) {
  return std::strerror(error);
}

}  // namespace

const char* AdifProgramVersion() {
  return QUINTOR_VERSION;
}

std::string AdifBand(double hz) {
  const std::optional<int64_t> whole = WholeHz(hz);
  if (!whole) return "";
  for (const Band& b : kBands) {
    if (*whole >= b.low && *whole <= b.high) return b.name;
  }
  return "";
}

std::string AdifAscii(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const std::optional<uint32_t> c = NextCodePoint(utf8, i);
    if (!c) {
      out += '?';
    } else if (*c < 0x20 || *c == 0x7F) {
      out += ' ';  // a line break has no place in a one-line field
    } else if (*c < 0x80) {
      out += static_cast<char>(*c);
    } else {
      out += AsciiFor(*c);
    }
  }
  return out;
}

std::optional<std::string> NormalLocator(const std::string& text) {
  const std::string t = Trimmed(text);
  if (t.size() != 4 && t.size() != 6 && t.size() != 8) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    switch (i / 2) {
      case 0:  // field: A..R
        if (upper < 'A' || upper > 'R') return std::nullopt;
        out += upper;
        break;
      case 2:  // subsquare: a..x, written small as is usual
        if (upper < 'A' || upper > 'X') return std::nullopt;
        out += static_cast<char>(upper - 'A' + 'a');
        break;
      default:  // square and extended square: digits
        if (c < '0' || c > '9') return std::nullopt;
        out += c;
    }
  }
  return out;
}

std::string AdifRecord(const QsoRecord& qso) {
  std::string out;
  Field(out, "CALL", Trimmed(AdifAscii(qso.call)));
  Field(out, "QSO_DATE", AdifDate(qso.start));
  Field(out, "TIME_ON", UtcHhmmss(qso.start));
  Field(out, "QSO_DATE_OFF", AdifDate(qso.end));
  Field(out, "TIME_OFF", UtcHhmmss(qso.end));
  if (qso.frequencyHz) {
    if (const std::optional<int64_t> hz = WholeHz(*qso.frequencyHz)) {
      Field(out, "FREQ", FrequencyMhz(*hz));
      Field(out, "BAND", AdifBand(*qso.frequencyHz));
    }
  }
  Field(out, "MODE", Trimmed(AdifAscii(qso.mode)));
  Field(out, "RST_SENT", Trimmed(AdifAscii(qso.rstSent)));
  Field(out, "RST_RCVD", Trimmed(AdifAscii(qso.rstRcvd)));
  Field(out, "STATION_CALLSIGN", Trimmed(AdifAscii(qso.ownCall)));
  Field(out, "MY_GRIDSQUARE", Trimmed(AdifAscii(qso.ownLocator)));
  Field(out, "COMMENT", Trimmed(AdifAscii(qso.comment)));
  out += "<EOR>\n";
  return out;
}

std::string AdifHeader(UtcTime now) {
  std::string out = "Quintor 2 log of contacts, ADIF 3\n";
  Field(out, "ADIF_VER", "3.1.4");
  Field(out, "PROGRAMID", kAdifProgramId);
  Field(out, "PROGRAMVERSION", AdifProgramVersion());
  Field(out, "CREATED_TIMESTAMP", AdifDate(now) + " " + UtcHhmmss(now));
  out += "<EOH>\n";
  return out;
}

std::string DefaultAdifPath() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and ignored.
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/quintor2/quintor2.adi";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "") + "/.local/share/quintor2/quintor2.adi";
}

AdifLog::AdifLog(std::string path, std::function<UtcTime()> clock)
    : path_(std::move(path)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

bool AdifLog::Append(const QsoRecord& qso, std::string& error) {
  const auto fail = [&](const std::string& why) {
    error = "cannot write the log " + path_ + ": " + why;
    return false;
  };
  if (path_.empty()) return fail("no file named");
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());

  // O_NONBLOCK: a FIFO put in the log's place must not hold the window up; it is refused below.
  const int fd =
      open(path_.c_str(),
           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    struct stat link {};
    if (e == ELOOP && lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return fail("it is a symbolic link, which the log does not follow");
    }
    return fail(e == ENXIO ? "not a regular file" : Why(e));
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // Another program of ours appending at the same time waits, so a cut-back never takes its
  // record, and a new file gets one header.
  if (flock(fd, LOCK_EX) != 0) return fail(Why(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(Why(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");

  const std::string text = (st.st_size == 0 ? AdifHeader(clock_()) : "") + AdifRecord(qso);
  size_t done = 0;
  int failure = 0;
  while (done < text.size() && failure == 0) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      failure = errno;
    } else if (n == 0) {
      failure = ENOSPC;
    }
  }
  // On the disk before it counts as logged: a record lost to a crash is not said to be kept.
  if (failure == 0 && fdatasync(fd) != 0) failure = errno;
  if (failure == 0) return true;
  if (ftruncate(fd, st.st_size) != 0) {
    return fail(Why(failure) + "; the end of the file may hold part of a record");
  }
  return fail(Why(failure));
}
