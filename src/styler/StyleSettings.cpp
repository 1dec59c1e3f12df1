/*
 * Converts style settings between the document's controls and a plain value, and colours between
 * 0x00BBGGRR values and RRGGBB text. Slider positions are clamped on entry, and each auto flag is
 * kept in step with the slider it governs. Setting the slider ends the flag, and setting the flag
 * puts the slider back to its start value, so the defaulted equality ignores a position that means
 * nothing.
 */
#include "styler/StyleSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "styler/StylizeDocument.h"

namespace ink {

TStyleSettings::TStyleSettings() {
  // Indexed by id, so Sliders follows kSliderDecls order; while AutoOutlineWidth is true, the
  // outline slider's start value 2 is not used.
  for (const TSliderDecl& s : kSliderDecls) Sliders[static_cast<size_t>(s.id)] = s.start;
}

void TStyleSettings::SetSlider(TSliderId id, int position) {
  const TSliderDecl& decl = SliderDecl(id);
  // For example, ToonColours 40 becomes 32 and 1 becomes 3.
  Sliders[static_cast<size_t>(id)] = std::clamp(position, decl.min, decl.max);
  if (id == TSliderId::OutlineTrackBar) AutoOutlineWidth = false;
  if (id == TSliderId::ShadingAmount) AutoBlackShading = false;
}

void TStyleSettings::SetAutoBlackShading() {
  AutoBlackShading = true;
  Sliders[static_cast<size_t>(TSliderId::ShadingAmount)] = SliderDecl(TSliderId::ShadingAmount).start;
}

void TStyleSettings::SetAutoOutlineWidth() {
  AutoOutlineWidth = true;
  Sliders[static_cast<size_t>(TSliderId::OutlineTrackBar)] = SliderDecl(TSliderId::OutlineTrackBar).start;
}

TStyleSettings CaptureSettings(TStylizeDocument& doc) {
  TStyleSettings s;
  // SetSlider clears both auto flags, so they are set again only after every slider has been
  // copied.
  for (const TSliderDecl& decl : kSliderDecls) s.SetSlider(decl.id, doc.Slider(decl.id).Position());
  // The number box shows "AUTO" from Open (or start-up) until the slider is moved.
  if (doc.OutlineNumber.Text == "AUTO") s.SetAutoOutlineWidth();
  if (doc.ShadingAuto()) s.SetAutoBlackShading();
  s.WhiteBalance = doc.WhiteBalance.Checked;
  for (const TLayerName& l : kLayerNames) s.Visible[l.Layer] = doc.ViewCheckBox(l.Layer).Checked;
  s.BackgroundColour = doc.BackgroundColour();
  return s;
}

void ApplySettings(const TStyleSettings& settings, TStylizeDocument& doc) {
  // These are the effect sliders other than the outline width; the opacities, whose ids come after
  // ToonBlur, are moved inside the undo step below.
  for (const TSliderDecl& decl : kSliderDecls)
    if (decl.id != TSliderId::OutlineTrackBar && decl.id <= TSliderId::ToonBlur)
      doc.Slider(decl.id).SetPosition(settings.Slider(decl.id));
  if (!settings.AutoOutlineWidth) {
    doc.OutlineTrackBar.SetPosition(settings.Slider(TSliderId::OutlineTrackBar));
    doc.OutlineNumber.Text = std::to_string(doc.OutlineTrackBar.Position());
  } else {
    const TIKBitmap* picture = doc.ImageViewRevert.IKBitmap();
    const bool opened = doc.State() != TWorkflowState::NoImage && picture;
    // A 3000 x 2000 picture gives 3000 / 55 = 54.
    doc.OutlineTrackBar.SetPosition(opened ? AutoOutlineWidth(picture->Width(), picture->Height())
                                           : SliderDecl(TSliderId::OutlineTrackBar).start);
    doc.OutlineNumber.Text = "AUTO";
  }
  // After the sliders: moving ShadingAmount by hand ends "AUTO".
  doc.SetShadingAuto(settings.AutoBlackShading);
  doc.WhiteBalance.Checked = settings.WhiteBalance;
  // The layer settings change the stylized picture: one undo step gives them all back.
  doc.AdjustAsOneStep([&] {
    for (const TSliderDecl& decl : kSliderDecls)
      if (decl.id > TSliderId::ToonBlur) doc.Slider(decl.id).SetPosition(settings.Slider(decl.id));
    // Only the layers and the colour that differ are set; the rest are left untouched.
    for (const TLayerName& l : kLayerNames)
      if (doc.ViewCheckBox(l.Layer).Checked != settings.Visible[l.Layer])
        doc.SetLayerVisible(l.Layer, settings.Visible[l.Layer]);
    if (doc.BackgroundColour() != settings.BackgroundColour) doc.SetBackgroundColour(settings.BackgroundColour);
  });
}

std::string ColourText(TColor colour) {
  char text[8];
  // The low byte is red, so 0x00E0F4FF becomes "FFF4E0"; the buffer holds the six digits and the
  // terminator.
  std::snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned>(colour & 0xFF),
                static_cast<unsigned>((colour >> 8) & 0xFF), static_cast<unsigned>((colour >> 16) & 0xFF));
  return text;
}

std::optional<TColor> ParseColourText(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  unsigned v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + 6, v, 16);
  // Rejects partial parses such as "12G456", where from_chars stops early.
  if (ec != std::errc() || p != text.data() + 6) return std::nullopt;
  const unsigned r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  // Reorders so that red is the low byte: "FFF4E0" gives 0x00E0F4FF.
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}

} // namespace ink
