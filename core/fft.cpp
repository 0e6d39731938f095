// SPDX-License-Identifier: GPL-3.0-or-later
// The real-input transform: the n real samples are read as n/2 complex ones (even samples real,
// odd imaginary), transformed by radix-2 butterflies, and the two interleaved halves separated.
#include "core/fft.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr uint32_t kMaxHalf = kMaxFftLength / 2;
constexpr uint32_t kMaxHalfBits = 10;  // log2(kMaxHalf)

// Entry h + k (h a power of two, 0 <= k < h) is e^(+i pi k / h): the twiddles of the butterfly
// stage of span h lie side by side, and entries M..2M-1 are those of the final split for n = 2M.
struct Tables {
  float Cos[kMaxFftLength];
  float Sin[kMaxFftLength];
  uint16_t Reverse[kMaxHalf];  // kMaxHalfBits-bit reversal

  Tables() {
    Cos[0] = 1.0f;
    Sin[0] = 0.0f;
    for (uint32_t h = 1; h < kMaxFftLength; h <<= 1) {
      for (uint32_t k = 0; k < h; ++k) {
        const double angle = std::numbers::pi * k / h;
        Cos[h + k] = static_cast<float>(std::cos(angle));
        Sin[h + k] = static_cast<float>(std::sin(angle));
      }
    }
    for (uint32_t i = 0; i < kMaxHalf; ++i) {
      uint32_t r = 0;
      for (uint32_t b = 0; b < kMaxHalfBits; ++b) r |= ((i >> b) & 1u) << (kMaxHalfBits - 1 - b);
      Reverse[i] = static_cast<uint16_t>(r);
    }
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

// Four floats at once, through the compiler's vector extension (SSE, NEON or plain code).
typedef float V4 __attribute__((vector_size(16)));

inline V4 Load(const float* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(float* p, V4 v) {
  std::memcpy(p, &v, sizeof v);
}

// The transform's butterflies; z[m] = x[2m] + i x[2m+1] is left in re/im, in natural order.
void TransformPairs(const float* data, uint32_t n, float* re, float* im) {
  const Tables& t = GetTables();
  const uint32_t half = n / 2;
  uint32_t bits = 0;
  while ((1u << bits) < half) ++bits;
  const uint32_t shift = kMaxHalfBits - bits;

  // z[m] = x[2m] + i x[2m+1], stored in bit-reversed order.
  for (uint32_t r = 0; r < half; ++r) {
    const uint32_t m = t.Reverse[r] >> shift;
    re[r] = data[2 * m];
    im[r] = data[2 * m + 1];
  }

  // Spans 1 and 2 together: their twiddles are 1 and i, so no multiplications.
  for (uint32_t g = 0; g < half; g += 4) {
    const float b0r = re[g] + re[g + 1], b0i = im[g] + im[g + 1];
    const float b1r = re[g] - re[g + 1], b1i = im[g] - im[g + 1];
    const float b2r = re[g + 2] + re[g + 3], b2i = im[g + 2] + im[g + 3];
    const float b3r = re[g + 2] - re[g + 3], b3i = im[g + 2] - im[g + 3];
    re[g] = b0r + b2r;
    im[g] = b0i + b2i;
    re[g + 2] = b0r - b2r;
    im[g + 2] = b0i - b2i;
    re[g + 1] = b1r - b3i;  // b1 + i b3
    im[g + 1] = b1i + b3r;
    re[g + 3] = b1r + b3i;  // b1 - i b3
    im[g + 3] = b1i - b3r;
  }

  // Spans 4 and up, four butterflies at a time.
  for (uint32_t h = 4; h < half; h <<= 1) {
    const float* wc = t.Cos + h;
    const float* ws = t.Sin + h;
    for (uint32_t s = 0; s < half; s += 2 * h) {
      float* ar = re + s;
      float* ai = im + s;
      float* br = ar + h;
      float* bi = ai + h;
      for (uint32_t k = 0; k < h; k += 4) {
        const V4 c = Load(wc + k), sn = Load(ws + k);
        const V4 xr = Load(br + k), xi = Load(bi + k);
        const V4 tr = c * xr - sn * xi;
        const V4 ti = c * xi + sn * xr;
        const V4 ur = Load(ar + k), ui = Load(ai + k);
        Store(ar + k, ur + tr);
        Store(ai + k, ui + ti);
        Store(br + k, ur - tr);
        Store(bi + k, ui - ti);
      }
    }
  }

}

// X[k] = E[k] + w^k O[k] from Z, with E[k] = (Z[k] + conj Z[half-k]) / 2 and
// O[k] = (Z[k] - conj Z[half-k]) / 2i, for k = first..last; X[n-k] = conj X[k] too when mirror.
inline void Split(const float* re, const float* im, uint32_t n, uint32_t first, uint32_t last,
                  bool mirror, float* data) {
  const Tables& t = GetTables();
  const uint32_t half = n / 2;
  const float* wc = t.Cos + half;
  const float* ws = t.Sin + half;
  for (uint32_t k = first; k <= last; ++k) {
    const float ar = re[k], ai = im[k];
    const float br = re[half - k], bi = im[half - k];
    const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
    const float orr = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
    const float c = wc[k], s = ws[k];
    const float xr = er + c * orr - s * oi;
    const float xi = ei + c * oi + s * orr;
    data[2 * k] = xr;
    data[2 * k + 1] = xi;
    if (mirror) {
      data[2 * (n - k)] = xr;  // real input: X[n-k] = conj X[k]
      data[2 * (n - k) + 1] = -xi;
    }
  }
}

bool ValidLength(uint32_t n) {
  return n >= 8 && n <= kMaxFftLength && (n & (n - 1)) == 0;
}

}  // namespace

void ForwardFft(float* data, uint32_t n) {
  if (!ValidLength(n)) return;
  alignas(16) float re[kMaxHalf];
  alignas(16) float im[kMaxHalf];
  TransformPairs(data, n, re, im);
  const uint32_t half = n / 2;
  data[0] = re[0] + im[0];
  data[1] = 0.0f;
  data[2 * half] = re[0] - im[0];
  data[2 * half + 1] = 0.0f;
  Split(re, im, n, 1, half - 1, true, data);
}

void ForwardFftElements(float* data, uint32_t n, uint32_t first, uint32_t last) {
  if (!ValidLength(n) || first < 1 || last < first || last >= n / 2) return;
  alignas(16) float re[kMaxHalf];
  alignas(16) float im[kMaxHalf];
  TransformPairs(data, n, re, im);
  Split(re, im, n, first, last, false, data);
}
