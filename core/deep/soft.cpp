// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel likelihood ratio from ln I0, whose polynomial approximations are those of Abramowitz
// and Stegun 9.8.1 and 9.8.2 (relative error below 2e-7).
#include "core/deep/soft.h"

#include <algorithm>
#include <cmath>

namespace deep {

double LogI0(double x) {
  x = std::abs(x);
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::log(
        1.0 + t * (3.5156229 +
                   t * (3.0899424 +
                        t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  const double t = 3.75 / x;
  const double p =
      0.39894228 +
      t * (0.01328592 +
           t * (0.00225319 +
                t * (-0.00157565 +
                     t * (0.00916281 +
                          t * (-0.02057706 +
                               t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  return x - 0.5 * std::log(x) + std::log(p);
}

float PixelLlr(double em, double es, double level) {
  const double a = 2.0 * std::sqrt(level * std::max(em, 0.0));
  const double b = 2.0 * std::sqrt(level * std::max(es, 0.0));
  return static_cast<float>(LogI0(a) - LogI0(b));
}

}  // namespace deep
