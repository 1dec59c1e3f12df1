#include "ops/BlurLines.h"

// Highway compiles this file once per target: the part between the markers is repeated in a
// namespace of its own for each instruction set.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ops/BlurLines.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace ink {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DB = hn::Rebind<uint8_t, DF>; // as many bytes as float lanes

// An accumulator (a whole number 0 .. 2^24 - 1) shifted right by 16, stored as lanes bytes.
HWY_INLINE void StoreShifted(hn::Vec<DF> acc, uint8_t* HWY_RESTRICT out) {
  const DI di;
  const DB db;
  hn::StoreU(hn::DemoteTo(db, hn::ShiftRight<16>(hn::ConvertTo(di, acc))), db, out);
}

// The scalar form of one output of ConvolveLine; the same whole numbers as the lanes.
HWY_INLINE uint8_t LineSample(const float* c, ptrdiff_t stride, const float* w, int R) {
  float a = 32768.0f + w[0] * c[0];
  for (int k = 1; k <= R; ++k) a += w[k] * (c[k * stride] + c[-k * stride]);
  return static_cast<uint8_t>(static_cast<int32_t>(a) >> 16);
}

void ConvolveLineLanes(const float* centre, ptrdiff_t stride, const float* w, int R, int len, uint8_t* out) {
  const DF df;
  const int N = static_cast<int>(hn::Lanes(df));
  const auto bias = hn::Set(df, 32768.0f);
  int i = 0;
  // Four vectors of accumulators, held in registers over all taps.
  for (; i + 4 * N <= len; i += 4 * N) {
    const float* c = centre + i;
    const auto w0 = hn::Set(df, w[0]);
    auto a0 = hn::Add(bias, hn::Mul(w0, hn::LoadU(df, c)));
    auto a1 = hn::Add(bias, hn::Mul(w0, hn::LoadU(df, c + N)));
    auto a2 = hn::Add(bias, hn::Mul(w0, hn::LoadU(df, c + 2 * N)));
    auto a3 = hn::Add(bias, hn::Mul(w0, hn::LoadU(df, c + 3 * N)));
    const float* up = c;
    const float* down = c;
    for (int k = 1; k <= R; ++k) {
      up += stride;
      down -= stride;
      const auto wk = hn::Set(df, w[k]);
      a0 = hn::Add(a0, hn::Mul(wk, hn::Add(hn::LoadU(df, up), hn::LoadU(df, down))));
      a1 = hn::Add(a1, hn::Mul(wk, hn::Add(hn::LoadU(df, up + N), hn::LoadU(df, down + N))));
      a2 = hn::Add(a2, hn::Mul(wk, hn::Add(hn::LoadU(df, up + 2 * N), hn::LoadU(df, down + 2 * N))));
      a3 = hn::Add(a3, hn::Mul(wk, hn::Add(hn::LoadU(df, up + 3 * N), hn::LoadU(df, down + 3 * N))));
    }
    StoreShifted(a0, out + i);
    StoreShifted(a1, out + i + N);
    StoreShifted(a2, out + i + 2 * N);
    StoreShifted(a3, out + i + 3 * N);
  }
  for (; i + N <= len; i += N) {
    const float* c = centre + i;
    auto a = hn::Add(bias, hn::Mul(hn::Set(df, w[0]), hn::LoadU(df, c)));
    for (int k = 1; k <= R; ++k) {
      const auto sum = hn::Add(hn::LoadU(df, c + k * stride), hn::LoadU(df, c - k * stride));
      a = hn::Add(a, hn::Mul(hn::Set(df, w[k]), sum));
    }
    StoreShifted(a, out + i);
  }
  for (; i < len; ++i) out[i] = LineSample(centre + i, stride, w, R);
}

// Source row j is tap j - o - R of output row o: weight full[kBlurRowGroup - 1 + j - o].
// Each source row is loaded once and added into every output row it reaches, with weight 0
// where it is out of reach, so the loads per output fall by the group size.
void ConvolveRowGroupLanes(const float* top, ptrdiff_t stride, const float* full, int R, int len,
                           uint8_t* const* out) {
  static_assert(kBlurRowGroup == 4);
  const DF df;
  const int N = static_cast<int>(hn::Lanes(df));
  const int rows = 2 * R + kBlurRowGroup;
  const auto bias = hn::Set(df, 32768.0f);
  int i = 0;
  for (; i + 2 * N <= len; i += 2 * N) {
    auto a00 = hn::Zero(df), a01 = hn::Zero(df), a10 = hn::Zero(df), a11 = hn::Zero(df);
    auto a20 = hn::Zero(df), a21 = hn::Zero(df), a30 = hn::Zero(df), a31 = hn::Zero(df);
    const float* src = top + i;
    const float* wj = full + (kBlurRowGroup - 1);
    for (int j = 0; j < rows; ++j, src += stride, ++wj) {
      const auto x0 = hn::LoadU(df, src), x1 = hn::LoadU(df, src + N);
      const auto w0 = hn::Set(df, wj[0]), w1 = hn::Set(df, wj[-1]);
      const auto w2 = hn::Set(df, wj[-2]), w3 = hn::Set(df, wj[-3]);
      a00 = hn::Add(a00, hn::Mul(w0, x0));
      a01 = hn::Add(a01, hn::Mul(w0, x1));
      a10 = hn::Add(a10, hn::Mul(w1, x0));
      a11 = hn::Add(a11, hn::Mul(w1, x1));
      a20 = hn::Add(a20, hn::Mul(w2, x0));
      a21 = hn::Add(a21, hn::Mul(w2, x1));
      a30 = hn::Add(a30, hn::Mul(w3, x0));
      a31 = hn::Add(a31, hn::Mul(w3, x1));
    }
    StoreShifted(hn::Add(a00, bias), out[0] + i);
    StoreShifted(hn::Add(a01, bias), out[0] + i + N);
    StoreShifted(hn::Add(a10, bias), out[1] + i);
    StoreShifted(hn::Add(a11, bias), out[1] + i + N);
    StoreShifted(hn::Add(a20, bias), out[2] + i);
    StoreShifted(hn::Add(a21, bias), out[2] + i + N);
    StoreShifted(hn::Add(a30, bias), out[3] + i);
    StoreShifted(hn::Add(a31, bias), out[3] + i + N);
  }
  // The rest of each output row as a single line (output row o is centred on source row
  // o + R); every sum is exact, so the grouping does not show.
  if (i < len) {
    const float* w = full + (kBlurRowGroup - 1) + R; // w[k] = w(k)
    for (int o = 0; o < kBlurRowGroup; ++o)
      ConvolveLineLanes(top + (o + R) * stride + i, stride, w, R, len - i, out[o] + i);
  }
}

void BytesToFloatsLanes(const uint8_t* s, float* d, int n) {
  const DF df;
  const DI di;
  const DB db;
  const int N = static_cast<int>(hn::Lanes(df));
  int i = 0;
  for (; i + N <= n; i += N) hn::StoreU(hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(db, s + i))), df, d + i);
  for (; i < n; ++i) d[i] = s[i];
}

} // namespace HWY_NAMESPACE
} // namespace ink
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ink {

HWY_EXPORT(ConvolveLineLanes);
HWY_EXPORT(ConvolveRowGroupLanes);
HWY_EXPORT(BytesToFloatsLanes);

void ConvolveLine(const float* centre, ptrdiff_t stride, const float* w, int R, int len, uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(ConvolveLineLanes)(centre, stride, w, R, len, out);
}

void ConvolveRowGroup(const float* top, ptrdiff_t stride, const float* full, int R, int len, uint8_t* const* out) {
  HWY_DYNAMIC_DISPATCH(ConvolveRowGroupLanes)(top, stride, full, R, len, out);
}

void BytesToFloats(const uint8_t* s, float* d, int n) { HWY_DYNAMIC_DISPATCH(BytesToFloatsLanes)(s, d, n); }

} // namespace ink
#endif
