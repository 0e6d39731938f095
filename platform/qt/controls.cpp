// SPDX-License-Identifier: GPL-3.0-or-later
// The simple controls over Qt widgets: the base control, buttons, labels, the panel, radio groups
// and track bars.
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include "platform/qt/qt_support.h"
#include "platform/toolkit.h"

// ---- TControl

TControl::TControl(QWidget* widget) : widget_(widget) {
  // Runs before the derived constructors' bodies, so the font is already set when they measure or
  // place the widget.
  ApplyFont(widget_, kFontPixels);
}

TControl::~TControl() = default;  // the parent widget owns and deletes widget_

void TControl::SetEnabled(bool enabled) {
  widget_->setEnabled(enabled);
}
bool TControl::Enabled() const {
  // Qt's effective state: a control under a disabled parent reads as disabled even after
  // SetEnabled(true).
  return widget_->isEnabled();
}
void TControl::SetVisible(bool visible) {
  widget_->setVisible(visible);
}
bool TControl::Visible() const {
  // Reads the control's own hidden flag, not whether it is on screen: a child not hidden itself
  // still counts as visible while its window is not yet shown.
  return !widget_->isHidden();
}
void TControl::SetFocus() {
  widget_->setFocus(Qt::OtherFocusReason);
}
bool TControl::Focused() const {
  QWidget* top = widget_->window();
  // hasFocus() alone is false while the window is inactive; the window's focusWidget() still names
  // the child that gets the keys once it is active again.
  return widget_->hasFocus() || (top && top->focusWidget() == widget_);
}
bool TControl::CanFocus() const {
  QWidget* top = widget_->window();
  // Visibility is judged up to the window only, so a window not yet shown does not rule its
  // controls out, but a hidden panel in between does. The window itself passes without that test.
  return widget_->isEnabled() && (widget_ == top || widget_->isVisibleTo(top));
}
int TControl::Left() const {
  return widget_->x();
}
int TControl::Top() const {
  return widget_->y();
}
int TControl::Width() const {
  return widget_->width();
}
int TControl::Height() const {
  return widget_->height();
}
void TControl::SetHint(std::string_view hint) {
  widget_->setToolTip(FromLatin1(hint));
}
std::string TControl::Hint() const {
  return ToLatin1(widget_->toolTip());
}

// ---- TButton, TBitBtn

TButton::TButton(QWidget* parent, int left, int top, int width, int height,
                 std::string_view caption)
    : TControl(new QPushButton(FromLatin1(caption), parent)) {
  auto* b = static_cast<QPushButton*>(widget_);
  // In a dialog, an auto-default button would take Enter for itself.
  b->setAutoDefault(false);
  Place(b, left, top, width, height);
  // OnClick is looked up at each click, so it may be set or replaced after construction; an empty
  // one is skipped. The lambda holds this, so the TButton must stay in place while its widget can
  // still be clicked.
  QObject::connect(b, &QPushButton::clicked, [this] {
    if (OnClick) OnClick();
  });
}
std::string TButton::Caption() const {
  return ToLatin1(static_cast<QPushButton*>(widget_)->text());
}
void TButton::SetCaption(std::string_view caption) {
  static_cast<QPushButton*>(widget_)->setText(FromLatin1(caption));
}
void TButton::Click() {
  // Goes through Qt's own click, so OnClick runs as for the mouse and a disabled button does
  // nothing.
  static_cast<QPushButton*>(widget_)->click();
}

TBitBtn::TBitBtn(QWidget* parent, int left, int top, int width, int height,
                 std::string_view caption, Kind kind)
    : TButton(parent, left, top, width, height, caption), kind_(kind) {
  auto* b = static_cast<QPushButton*>(widget_);
  b->setIcon(b->style()->standardIcon(kind == Kind::Ok ? QStyle::SP_DialogOkButton
                                                       : QStyle::SP_DialogCancelButton));
}

// ---- TLabel

TLabel::TLabel(QWidget* parent, int left, int top, std::string_view caption)
    : TControl(new QLabel(FromLatin1(caption), parent)) {
  widget_->move(left, top);
  // No layout sizes the label, so it takes the size its caption needs in the font set by the base
  // constructor.
  widget_->adjustSize();
}
std::string TLabel::Caption() const {
  return ToLatin1(static_cast<QLabel*>(widget_)->text());
}
void TLabel::SetColours(uint32_t background, uint32_t text) {
  QPalette pal = widget_->palette();
  // Colours are 0xRRGGBB, the top byte ignored: 0xFF0000 is red.
  pal.setColor(QPalette::Window, QColor::fromRgb(background));
  pal.setColor(QPalette::WindowText, QColor::fromRgb(text));
  widget_->setPalette(pal);
  // Without this the label would not paint its background colour.
  widget_->setAutoFillBackground(true);
}

// ---- TPanel

TPanel::TPanel(QWidget* parent, int left, int top, int width, int height)
    : TControl(new QFrame(parent)) {
  auto* f = static_cast<QFrame*>(widget_);
  f->setFrameStyle(QFrame::Panel | QFrame::Raised);
  f->setLineWidth(1);
  f->setAutoFillBackground(true);
  Place(f, left, top, width, height);
}

// ---- TRadioGroup

struct TRadioGroup::Impl {
  QButtonGroup* group = nullptr;
  // In item order: a button's place here is also its id in the group.
  std::vector<QRadioButton*> buttons;
};

TRadioGroup::TRadioGroup(QWidget* parent, int left, int top, int width, int height,
                         std::string_view caption, const std::vector<std::string>& items,
                         int itemIndex)
    : TControl(new QGroupBox(FromLatin1(caption), parent)), impl_(std::make_shared<Impl>()) {
  auto* box = static_cast<QGroupBox*>(widget_);
  Place(box, left, top, width, height);
  // Owned by the box and deleted with it.
  impl_->group = new QButtonGroup(box);
  // One column, the items sharing the height inside the frame evenly, as the classic radio group
  // lays them out; a layout would ask for more room than the designed size gives.
  QStyleOptionGroupBox option;
  option.initFrom(box);
  // initFrom() copies only general widget state; the title has to be given, as its height moves
  // the contents down.
  option.text = box->title();
  option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
  option.rect = QRect(0, 0, width, height);
  QRect inside =
      box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
  // At least one, so that an empty list does not divide by zero.
  const int count = std::max<int>(1, static_cast<int>(items.size()));
  const int itemHeight = std::max(1, inside.height() / count);
  // Pixels left by the division are split above and below: 62 high with 4 items gives 15 each, and
  // the first starts 1 down.
  const int firstTop = inside.top() + (inside.height() - itemHeight * count) / 2;
  for (size_t i = 0; i < items.size(); ++i) {
    auto* rb = new QRadioButton(FromLatin1(items[i]), box);
    // These are bare Qt widgets, not TControls, so nothing else sets their font.
    ApplyFont(rb, kFontPixels);
    rb->setGeometry(inside.left() + 4, firstTop + static_cast<int>(i) * itemHeight,
                    inside.width() - 4, itemHeight);
    impl_->group->addButton(rb, static_cast<int>(i));
    impl_->buttons.push_back(rb);
  }
  SetItemIndex(itemIndex);
  // idClicked comes from clicks only, not from setChecked(), so SetItemIndex() does not run
  // OnClick.
  QObject::connect(impl_->group, &QButtonGroup::idClicked, [this](int) {
    if (OnClick) OnClick();
  });
}
std::string TRadioGroup::Caption() const {
  return ToLatin1(static_cast<QGroupBox*>(widget_)->title());
}
std::vector<std::string> TRadioGroup::Items() const {
  std::vector<std::string> out;
  for (auto* b : impl_->buttons) out.push_back(ToLatin1(b->text()));
  return out;
}
int TRadioGroup::ItemIndex() const {
  // The id is the item's position; -1 when none is chosen.
  return impl_->group->checkedId();
}
void TRadioGroup::SetItemIndex(int index) {
  // An index outside the list, such as -1, clears the choice.
  if (index >= 0 && index < static_cast<int>(impl_->buttons.size())) {
    impl_->buttons[index]->setChecked(true);
    return;
  }
  // An exclusive group will not uncheck its last button; lift exclusivity for a moment.
  impl_->group->setExclusive(false);
  for (auto* b : impl_->buttons) b->setChecked(false);
  impl_->group->setExclusive(true);
}
void TRadioGroup::ClickItem(int index) {
  // Unlike SetItemIndex(), this runs OnClick; an index outside the list is ignored.
  if (index >= 0 && index < static_cast<int>(impl_->buttons.size())) impl_->buttons[index]->click();
}

// ---- TTrackBar

TTrackBar::TTrackBar(QWidget* parent, int left, int top, int width, int height, int min, int max,
                     int position)
    : TControl(new QSlider(Qt::Horizontal, parent)) {
  auto* s = static_cast<QSlider*>(widget_);
  // The range comes before the value, which Qt clamps to it: under the default 0 to 99, a position
  // of 150 would end as 99.
  s->setRange(min, max);
  s->setValue(position);
  s->setTickPosition(QSlider::TicksBelow);
  s->setTickInterval(1);
  s->setSingleStep(1);
  s->setPageStep(1);
  Place(s, left, top, width, height);
  // Connected last, so the starting position does not call OnChange. Later changes do, whether by
  // the user or by SetPosition().
  QObject::connect(s, &QSlider::valueChanged, [this](int) {
    if (OnChange) OnChange();
  });
}
int TTrackBar::Min() const {
  return static_cast<QSlider*>(widget_)->minimum();
}
int TTrackBar::Max() const {
  return static_cast<QSlider*>(widget_)->maximum();
}
int TTrackBar::Position() const {
  return static_cast<QSlider*>(widget_)->value();
}
void TTrackBar::SetPosition(int position) {
  // Clamped to the range; OnChange runs only if the value really changes.
  static_cast<QSlider*>(widget_)->setValue(position);
}
int TTrackBar::TickInterval() const {
  return static_cast<QSlider*>(widget_)->tickInterval();
}
void TTrackBar::SetTickInterval(int interval) {
  static_cast<QSlider*>(widget_)->setTickInterval(interval);
}
