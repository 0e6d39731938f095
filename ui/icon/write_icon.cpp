// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the program's icon as a 32 x 32, 16-colour PNG: run by hand after changing the drawing,
// and commit the file it writes (tests check the two still agree).
#include <QImage>
#include <cstdio>

#include "ui/program_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  PixelSurface icon = DrawProgramIcon();
  QImage picture(reinterpret_cast<const uchar*>(icon.Data()), icon.Width(), icon.Height(),
                 icon.Width() * 4, QImage::Format_RGB32);
  QList<QRgb> palette;
  for (uint32_t colour : kIconPalette) palette.append(0xFF000000u | colour);
  QImage indexed = picture.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
  if (!indexed.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
