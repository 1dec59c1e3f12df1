#pragma once
// The blend operations used when a layer is drawn over the layers below it. The ordinal is
// what a layer's Operation stores.

#include <cstdint>

namespace ink {

enum TIKRenderOperation : uint8_t {
  iklNormal, iklAdd, iklSub, iklDiv, iklMul, iklOR, iklAND, iklXOR, iklMAX, iklMIN,
  iklAverage, iklScreen, iklNegation, iklExclusion, iklOverlay, iklHardLight, iklSoftLight,
  iklXFader, iklColorEdge, iklColorBurn, iklInverseColorDodge, iklInverseColorBurn,
  iklSoftDodge, iklSoftBurn, iklReflect, iklGlow, iklFreeze, iklEat, iklSubtractive,
  iklInterpolation, iklStamp, iklRed, iklGreen, iklBlue, iklHue, iklSaturation, iklColor,
  iklLuminosity, iklStereoBW, iklStereoColor, iklStereoColorDubois, iklStereoEven, iklStereoOdd,
};
inline constexpr int kRenderOperationCount = 43;

} // namespace ink
