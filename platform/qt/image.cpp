// SPDX-License-Identifier: GPL-3.0-or-later
// The image control: a pixel surface shown as it is, repainted on request.
#include <QImage>
#include <QPainter>

#include "platform/qt/qt_support.h"
#include "platform/toolkit.h"

namespace {

// Shows a pixel surface; repaints on request.
class ImageView : public QWidget {
 public:
  explicit ImageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
  void SetSurface(PixelSurface* surface) { surface_ = surface; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!surface_) return;
    QImage image(reinterpret_cast<const uchar*>(surface_->Data()), surface_->Width(),
                 surface_->Height(), surface_->Width() * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
  }

 private:
  PixelSurface* surface_ = nullptr;
};

}  // namespace

// ---- TImage

TImage::TImage(QWidget* parent, int left, int top, int width, int height)
    : TControl(new ImageView(parent)), surface_(std::make_unique<PixelSurface>(width, height)) {
  static_cast<ImageView*>(widget_)->SetSurface(surface_.get());
  Place(widget_, left, top, width, height);
}
TImage::~TImage() {
  // The view paints from the surface: it must not outlive it.
  delete widget_;
}
void TImage::Invalidate() {
  widget_->update();
}
void TImage::Repaint() {
  widget_->repaint();
}
void TImage::SetCrossCursor() {
  widget_->setCursor(Qt::CrossCursor);
}
