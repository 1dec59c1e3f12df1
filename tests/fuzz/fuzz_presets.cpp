// libFuzzer target of the presets file reader. Whatever it reads must write back and read
// again to the same presets, with nothing left it does not understand.

#include <string_view>

#include "styler/Presets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ink;
  const TPresetFileContents read =
      ParsePresetFile(std::string_view(reinterpret_cast<const char*>(data), size));
  const TPresetFileContents again = ParsePresetFile(FormatPresetFile(read.Presets));
  if (again.Damaged || again.Presets.size() != read.Presets.size()) __builtin_trap();
  for (size_t i = 0; i < read.Presets.size(); ++i)
    if (again.Presets[i].Name != read.Presets[i].Name ||
        !(again.Presets[i].Settings == read.Presets[i].Settings))
      __builtin_trap();
  return 0;
}
