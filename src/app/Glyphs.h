#pragma once
// The pictures of the window: toolbar glyphs, menu pictures, the Apply picture and the
// program icon. All are drawn in code as vector paths, so they stay sharp at any display
// scale (an icon engine paints them at whatever size and pixel ratio Qt asks for).

#include <QIcon>
#include <QPixmap>

namespace ink {

enum class TGlyph {
  Open, Save, Print, Copy, Paste, ZoomIn, ZoomOut, Zoom100, ZoomFit, Preview, // toolbar
  RotateCW, RotateCCW, Rotate180, FlipHorizontal, FlipVertical, About, InvertMask, // menus
  LoadMask, DeleteMask, RandomHue, // side panel
  Undo, Redo, // history
  Program,
};

QIcon GlyphIcon(TGlyph glyph);
// The picture of the Apply button, drawn at a logical size for a device pixel ratio.
QPixmap ApplyPicture(QSize size, qreal devicePixelRatio, bool enabled = true);

} // namespace ink
