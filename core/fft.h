// SPDX-License-Identifier: GPL-3.0-or-later
// ForwardFft: the discrete Fourier transform of one real analysis frame, computed as a half-length
// complex transform with precomputed twiddles, four lanes at a time.
#pragma once

#include <cstdint>

inline constexpr uint32_t kMaxFftLength = 2048;

// Transforms the n real values data[0..n-1] (n a power of two, 8..2048) in place into their
// n-point transform X[m] = sum x[j] e^(+2 pi i j m / n), unscaled: on return data[2m] and
// data[2m + 1] hold the real and imaginary part of X[m], m = 0..n-1, so data must have room for
// 2n values. Any other n leaves data as it was.
void ForwardFft(float* data, uint32_t n);
// The same transform when only elements first..last (1 <= first <= last < n/2) are wanted: those
// are exactly as ForwardFft leaves them, every other value of data is left unspecified.
void ForwardFftElements(float* data, uint32_t n, uint32_t first, uint32_t last);
