// The receive flow's one tap.
#include "receiver/receive_tap.h"

namespace {
ReceiveTap* Tap = nullptr;
}  // namespace

void SetReceiveTap(ReceiveTap* tap) {
  Tap = tap;
}

ReceiveTap* CurrentReceiveTap() {
  return Tap;
}
