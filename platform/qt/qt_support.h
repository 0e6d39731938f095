// SPDX-License-Identifier: GPL-3.0-or-later
// What the toolkit's parts share: single-byte text to and from Qt, the window's font, and placing
// a control at its pixel position. Only for platform/qt/.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <string>
#include <string_view>

inline QString FromLatin1(std::string_view s) {
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string ToLatin1(const QString& s) {
  QByteArray bytes = s.toLatin1();
  std::string out(bytes.constData(), static_cast<size_t>(bytes.size()));
  // The editor keeps line breaks as paragraph separators; the program sees one '\n'.
  std::replace(out.begin(), out.end(), '\r', '\n');
  return out;
}

inline QString PlainText(const QString& s) {
  QString out = s;
  out.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  out.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return out;
}

inline void ApplyFont(QWidget* w, int pixelSize) {
  QFont f = w->font();
  f.setFamily(QStringLiteral("Sans Serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  w->setFont(f);
}

inline constexpr int kFontPixels = 11;  // the window's 8-point font at 96 pixels per inch

inline void Place(QWidget* w, int left, int top, int width, int height) {
  w->setGeometry(left, top, width, height);
}
