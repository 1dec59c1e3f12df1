// Resample and ResampleTo: the target size, the choice of scaling path, and the alpha
// channel scaled alike.

#include "ops/Resample.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "ops/ImageProc.h"
#include "ops/ImageReplace.h"
#include "ops/ResampleFilters.h"
#include "ops/ResamplePaths.h"

namespace ink {

namespace {

// Scales the pixels of src (not its alpha channel) into dst.
bool ScaleImage(const TIKBitmap& src, TIKBitmap& dst, int width, int height, TResampleFilter filter,
                const TProgressRec& progress) {
  auto& source = const_cast<TIKBitmap&>(src);
  TAccessGuard readOnly(source, ikdRead);
  const TIKPixelFormat f = src.PixelFormat();
  if (filter == rfNone) {
    if (!dst.Allocate(width, height, f)) return false;
    src.CopyPaletteTo(dst);
    return ResampleNearest(src, dst, progress);
  }
  const bool project = filter == rfProjectBW || filter == rfProjectWB;
  if (!project && !IsKernelFilter(filter) && filter != rfFastLinear && filter != rfBilinear && filter != rfBicubic)
    return false;

  // The filtered paths read ik1g, ik8g and ik24RGB; every other format is scaled as ik24RGB.
  TIKBitmap converted;
  const TIKBitmap* readable = &src;
  if (f != ik1g && f != ik8g && f != ik24RGB) {
    PrepareLike(src, converted);
    if (!converted.Allocate(src.Width(), src.Height(), ik24RGB)) return false;
    converted.CopyAndConvertFormat(src);
    converted.RemoveAlphaChannel();
    readable = &converted;
  }
  const TIKPixelFormat rf = readable->PixelFormat();
  const TIKPixelFormat outFormat = rf == ik8g ? ik8g : (rf == ik1g && project ? ik1g : ik24RGB);
  if (!dst.Allocate(width, height, outFormat)) return false;

  const TChannelSource channels(*readable);
  switch (filter) {
  case rfFastLinear: return ResampleFastLinear(channels, dst, progress);
  case rfBilinear: return ResampleInterpolated(channels, dst, false, progress);
  case rfBicubic: return ResampleInterpolated(channels, dst, true, progress);
  case rfProjectBW: return ResampleProject(channels, dst, true, progress);
  case rfProjectWB: return ResampleProject(channels, dst, false, progress);
  default: return ResampleKernel(channels, dst, filter, progress);
  }
}

} // namespace

bool ResampleBitmap(const TIKBitmap& src, TIKBitmap& dst, int width, int height, TResampleFilter filter,
                    const TProgressRec& progress) {
  if (&src == &dst) {
    TIKBitmap scaled;
    PrepareLike(dst, scaled);
    if (!ResampleBitmap(src, scaled, width, height, filter, progress)) return false;
    AdoptImage(dst, scaled);
    return true;
  }
  // Reallocated whatever its current size, so nothing of its old image (alpha included)
  // survives.
  dst.SetFullReallocate(true);
  if (src.IsEmpty() || width < 1 || height < 1) {
    dst.FreeImage(true);
    return false;
  }
  if (width == src.Width() && height == src.Height()) {
    dst.Assign(src);
    return !dst.IsEmpty();
  }
  if (!ScaleImage(src, dst, width, height, filter, progress)) {
    dst.FreeImage(true);
    return false;
  }
  const TIKBitmap* alpha = src.AlphaChannelIfAny();
  if (alpha && !alpha->IsEmpty()) {
    TIKBitmap scaledAlpha;
    PrepareLike(dst, scaledAlpha);
    if (!ScaleImage(*alpha, scaledAlpha, width, height, filter, TProgressRec{}) || !dst.AlphaChannel()) {
      dst.FreeImage(true);
      return false;
    }
    scaledAlpha.SyncFull();
    scaledAlpha.SwitchTo(*dst.AlphaChannel());
  }
  return true;
}

bool ResampleTargetSize(int srcWidth, int srcHeight, int newWidth, int newHeight, bool keepAspect, int& width,
                        int& height) {
  if (srcWidth < 1 || srcHeight < 1) return false;
  if (newWidth < 1 || newHeight < 1) keepAspect = false;
  if (newWidth < 0 && newHeight < 0) return false;
  // A side given directly: 0 for the source's, a negative value for its absolute value.
  auto given = [](int requested, int source) -> int64_t {
    return requested == 0 ? source : std::llabs(static_cast<int64_t>(requested));
  };
  int64_t w, h;
  if (newWidth == -1) {
    h = given(newHeight, srcHeight);
    w = h * srcWidth / srcHeight;
  } else if (newHeight == -1) {
    w = given(newWidth, srcWidth);
    h = w * srcHeight / srcWidth;
  } else {
    w = given(newWidth, srcWidth);
    h = given(newHeight, srcHeight);
  }
  w = std::max<int64_t>(w, 1);
  h = std::max<int64_t>(h, 1);
  if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()) return false;
  if (!keepAspect) {
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
  }
  const double scale = srcWidth > srcHeight ? static_cast<double>(w) / srcWidth : static_cast<double>(h) / srcHeight;
  width = static_cast<int>(std::nearbyint(srcWidth * scale));
  height = static_cast<int>(std::nearbyint(srcHeight * scale));
  return true;
}

// ---------------------------------------------------------------------------------------
// Operations

void TImageProc::ResampleTo(TIKBitmap& target, int newWidth, int newHeight, TResampleFilter filter,
                            bool maintainAspectRatio) {
  TProcessingScope op(*this, kAnyFormat, TFrameUse::Elsewhere);
  if (!op) return;
  const TIKBitmap& source = op.Bitmap();
  if (source.IsEmpty()) return;
  int width, height;
  if (!ResampleTargetSize(source.Width(), source.Height(), newWidth, newHeight, maintainAspectRatio, width, height))
    return;
  if (width < 1 || height < 1) {
    // A side rounded to 0: the target has no pixels and nothing is drawn into it. The
    // source itself is never emptied this way.
    if (&target != &source) target.FreeImage(true);
    op.Done();
    return;
  }
  // Scaled aside first, so a failure leaves the target as it was.
  TIKBitmap scaled;
  PrepareLike(target, scaled);
  if (!ResampleBitmap(source, scaled, width, height, filter, MakeProgressRec())) return;
  AdoptImage(target, scaled);
  op.Done();
}

void TImageProc::Resample(int newWidth, int newHeight, TResampleFilter filter, bool maintainAspectRatio) {
  TProcessingScope op(*this, kAnyFormat, TFrameUse::WholeImage);
  if (!op) return;
  TIKBitmap& image = op.Bitmap();
  if (image.IsEmpty()) return;
  if (newWidth == image.Width() && newHeight == image.Height()) return;
  int width, height;
  if (!ResampleTargetSize(image.Width(), image.Height(), newWidth, newHeight, maintainAspectRatio, width, height))
    return;
  // A side rounded to 0 would leave no image at all; the image is kept instead.
  if (width < 1 || height < 1) return;
  TIKBitmap scaled;
  PrepareLike(image, scaled);
  if (!ResampleBitmap(image, scaled, width, height, filter, MakeProgressRec())) return;
  AdoptImage(image, scaled);
  op.Done();
}

} // namespace ink
