// libFuzzer target of the Photoshop reader (and, for small pictures, the writer). With bit
// 0x40 of the option byte the file's layers and masks are read too, as a load into a view
// does, and small ones are written back as a layered document.

#include <exception>
#include <vector>

#include "FuzzCommon.h"
#include "core/Stream.h"
#include "io/FormatRegistry.h"
#include "io/ImageLimits.h"
#include "io/psd/Psd.h"

namespace {

void ReadLayers(const uint8_t* data, size_t size) {
  using namespace ink;
  SetMaxImagePixels(fuzz::kFuzzMaxPixels);
  TMemoryReadStream in(std::span<const uint8_t>(data, size));
  TIKBitmap merged;
  TIOParams params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::vector<TPsdLoadedLayer> layers;
  try {
    if (!ReadPsd(in, merged, params, progress, nullptr, &layers).ok() || aborting || merged.IsEmpty()) return;
    std::vector<TPsdLayer> records;
    int64_t pixels = int64_t{merged.Width()} * merged.Height();
    for (const TPsdLoadedLayer& l : layers) {
      pixels += int64_t{l.Bitmap->Width()} * l.Bitmap->Height();
      if (l.Bitmap->PixelFormat() != (l.IsMask ? ik8g : merged.PixelFormat())) return;
      records.push_back(TPsdLayer{.Bitmap = l.Bitmap.get(), .PosX = l.PosX, .PosY = l.PosY, .Opacity = l.Opacity,
                                  .Visible = l.Visible, .Name = l.Name, .BlendKey = l.BlendKey, .IsMask = l.IsMask});
    }
    if (pixels > 65536) return;
    TMemoryStream out;
    WritePsd(out, params, progress, records, merged);
  } catch (const std::exception&) {
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 1 && (data[size - 1] & 0x40)) ReadLayers(data, size - 1);
  return ink::fuzz::RunReader(data, size, ink::ioPSD, [](ink::TIOParams& p, uint8_t o) { p.DpiX = p.DpiY = o; });
}
