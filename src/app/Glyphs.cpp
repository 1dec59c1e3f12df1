/*
 * Draws the program's toolbar icons as vector shapes on a 24 x 24 grid, and wraps them in a QIcon
 * engine that scales the grid to any requested size and pixel ratio. DrawGlyph picks colours from
 * the enabled state and hands off to shape helpers, which rely on the caller's painter transform;
 * the engine sets that transform for each paint and pixmap request. ApplyPicture separately draws
 * the wand-and-word picture for the apply button in the same palette.
 */
#include "app/Glyphs.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ink {

namespace {

const QColor kInk(0xd8, 0xdc, 0xe2);     // light strokes on the dark theme
const QColor kAccent(0x5c, 0xa8, 0xe6);  // cold blue
const QColor kWarm(0xf0, 0xb4, 0x50);    // highlights
// Grey used in place of the ink, accent and warm colours when DrawGlyph draws a disabled glyph.
const QColor kDisabled(0x6a, 0x6e, 0x74);

// Draws a glyph into the square (0,0)-(24,24); the caller scales the painter.
void DrawMagnifier(QPainter& p, const QColor& ink) {
  // The ring is centred at (10, 10) with radius 6.5, leaving the lower right free for the thicker
  // handle.
  p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
  p.setPen(QPen(ink, 3.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(15, 15), QPointF(21, 21));
}

void DrawArrowHead(QPainter& p, QPointF tip, QPointF dir, const QColor& c) {
  // n is dir turned a quarter turn. With a unit-length dir the head is 4.5 deep and 6.4 wide.
  const QPointF n(-dir.y(), dir.x());
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(tip - dir * 4.5 + n * 3.2);
  head.lineTo(tip - dir * 4.5 - n * 3.2);
  head.closeSubpath();
  p.fillPath(head, c);
}

void DrawTurn(QPainter& p, const QColor& ink, int degrees) {
  p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt angles run counter-clockwise from three o'clock, in sixteenths of a degree; the arc
  // starts at twelve o'clock and turns the way the picture turns.
  const double span = std::abs(degrees) == 180 ? 250 : 200;
  const double sign = degrees < 0 ? -1 : 1;
  // The rectangle is the circle of radius 8 about (12, 12), which the end-point formula below also
  // uses. For -90 the start is 1440 and the span is -3200.
  p.drawArc(QRectF(4, 4, 16, 16), 90 * 16, static_cast<int>(sign * span * 16));
  const double a = (90 + sign * span) * M_PI / 180.0;
  // For -90, a = -110 degrees, so the arc ends near (9.3, 19.5), at the lower left.
  const QPointF end(12 + 8 * std::cos(a), 12 - 8 * std::sin(a));
  // Screen-space tangent of the arc's direction of travel at its end.
  const QPointF dir = sign < 0 ? QPointF(std::sin(a), std::cos(a)) : QPointF(-std::sin(a), -std::cos(a));
  // The tip is pushed 2.5 units past the arc's end, so the head sits beyond the stroke's round
  // cap.
  DrawArrowHead(p, end + dir * 2.5, dir, ink);
  if (std::abs(degrees) == 180) {
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
  }
}

// A hooked arrow pointing back (undo) or, mirrored, forward (redo).
void DrawHistoryArrow(QPainter& p, const QColor& ink, bool back) {
  // save and restore keep the mirroring from leaking into later drawing.
  p.save();
  if (!back) {
    p.translate(24, 0);
    // Maps x to 24 - x, so redo is undo mirrored about the vertical centre line.
    p.scale(-1, 1);
  }
  p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath hook;
  hook.moveTo(17, 19);
  hook.cubicTo(22, 13, 18, 8, 12, 8);
  hook.lineTo(8, 8);
  p.drawPath(hook);
  // The head's base lands at x = 8 (3.5 + 4.5), where the hook's straight part ends.
  DrawArrowHead(p, QPointF(3.5, 8), QPointF(-1, 0), ink);
  p.restore();
}

void DrawFlip(QPainter& p, const QColor& ink, bool horizontal) {
  p.save();
  if (!horizontal) {
    p.translate(24, 0);
    // Maps (x, y) to (24 - y, x). The vertical axis at x = 12 becomes the horizontal line y = 12,
    // and both triangles turn with it.
    p.rotate(90);
  }
  QPainterPath left;
  left.moveTo(10, 4);
  left.lineTo(10, 20);
  left.lineTo(3, 20);
  left.closeSubpath();
  // A filled left triangle faces an outlined right one across the dashed axis.
  p.fillPath(left, ink);
  QPainterPath right;
  right.moveTo(14, 4);
  right.lineTo(14, 20);
  right.lineTo(21, 20);
  right.closeSubpath();
  p.setPen(QPen(ink, 1.6));
  p.setBrush(Qt::NoBrush);
  p.drawPath(right);
  p.setPen(QPen(kAccent, 1.4, Qt::DashLine));
  p.drawLine(QPointF(12, 1), QPointF(12, 23));
  p.restore();
}

void DrawSheet(QPainter& p, QRectF r, const QColor& ink, const QColor& fill) {
  p.setPen(QPen(ink, 1.6));
  p.setBrush(fill);
  p.drawRoundedRect(r, 1.5, 1.5);
}

void DrawGlyph(QPainter& p, TGlyph g, bool enabled) {
  // Colours are fixed once here; a disabled glyph draws its ink, accent and warm parts in one
  // grey.
  const QColor ink = enabled ? kInk : kDisabled;
  const QColor accent = enabled ? kAccent : kDisabled;
  const QColor warm = enabled ? kWarm : kDisabled;
  p.setRenderHint(QPainter::Antialiasing);
  switch (g) {
  case TGlyph::Open: {
    QPainterPath back;
    // A folder's back outline with its tab; the filled front flap is drawn over it below.
    back.moveTo(2, 6); back.lineTo(9, 6); back.lineTo(11, 8); back.lineTo(20, 8); back.lineTo(20, 19); back.lineTo(2, 19);
    back.closeSubpath();
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(5, 11); front.lineTo(23, 11); front.lineTo(20, 19); front.lineTo(2, 19);
    front.closeSubpath();
    p.fillPath(front, warm);
    break;
  }
  case TGlyph::Save: {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
    // An accent label along the top edge and a solid block at the bottom.
    p.fillRect(QRectF(7, 3.8, 10, 6), accent);
    p.fillRect(QRectF(6, 14, 12, 6.2), ink);
    break;
  }
  case TGlyph::Print: {
    DrawSheet(p, QRectF(7, 2, 10, 7), ink, Qt::transparent);
    p.setPen(QPen(ink, 1.6));
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(2.5, 9, 19, 8), 2, 2);
    // A near-white page coming out of the printer, drawn after the body so it overlaps it.
    DrawSheet(p, QRectF(7, 14, 10, 8), ink, QColor(0xf4, 0xf4, 0xf4));
    break;
  }
  case TGlyph::Copy:
    DrawSheet(p, QRectF(3, 3, 12, 14), ink, Qt::transparent);
    // The second sheet is filled and drawn last, so it covers part of the first.
    DrawSheet(p, QRectF(9, 7, 12, 14), ink, accent);
    break;
  case TGlyph::Paste:
    // A clipboard board with its clip, and the pasted sheet over it.
    DrawSheet(p, QRectF(3, 4, 14, 17), ink, Qt::transparent);
    p.fillRect(QRectF(6.5, 2, 7, 4), ink);
    DrawSheet(p, QRectF(10, 9, 11, 13), ink, accent);
    break;
  case TGlyph::ZoomIn:
  case TGlyph::ZoomOut:
    DrawMagnifier(p, ink);
    p.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap));
    // A horizontal bar through the lens centre (10, 10); zoom in adds the vertical bar.
    p.drawLine(QPointF(7, 10), QPointF(13, 10));
    if (g == TGlyph::ZoomIn) p.drawLine(QPointF(10, 7), QPointF(10, 13));
    break;
  case TGlyph::Zoom100: {
    DrawMagnifier(p, ink);
    // "1:1" inside the lens.
    p.setPen(QPen(accent, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 7.5), QPointF(7, 12.5));
    p.drawLine(QPointF(13, 7.5), QPointF(13, 12.5));
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(10, 8.3), 0.9, 0.9);
    p.drawEllipse(QPointF(10, 11.7), 0.9, 0.9);
    break;
  }
  case TGlyph::ZoomFit: {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(7, 7, 10, 10));
    p.setPen(QPen(accent, 1.8, Qt::SolidLine, Qt::RoundCap));
    // For corner (2, 2), dir is (-1, -1): the line runs from (5, 5) to the corner, and the head's
    // tip sits at (1.5, 1.5).
    const QPointF corners[] = {{2, 2}, {22, 2}, {2, 22}, {22, 22}};
    for (QPointF c : corners) {
      const QPointF dir((c.x() < 12 ? -1 : 1), (c.y() < 12 ? -1 : 1));
      p.drawLine(QPointF(12, 12) + dir * 7, c);
      // The diagonal dir is divided by the square root of 2, so the arrowhead helper gets a unit
      // vector.
      DrawArrowHead(p, c + dir * 0.5, dir / std::sqrt(2.0), accent);
    }
    break;
  }
  case TGlyph::Preview: { // an eye
    QPainterPath lids;
    lids.moveTo(2, 12);
    // Two quadratic curves meeting at (2, 12) and (22, 12) form the upper and lower lids.
    lids.quadTo(12, 2, 22, 12);
    lids.quadTo(12, 22, 2, 12);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lids);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QPointF(12, 12), 4, 4);
    p.setBrush(warm);
    // A small warm highlight, offset up and to the right within the iris.
    p.drawEllipse(QPointF(13.4, 10.6), 1.2, 1.2);
    break;
  }
  case TGlyph::RotateCW: DrawTurn(p, ink, -90); break;
  case TGlyph::RotateCCW: DrawTurn(p, ink, 90); break;
  case TGlyph::Rotate180: DrawTurn(p, ink, 180); break;
  case TGlyph::FlipHorizontal: DrawFlip(p, ink, true); break;
  case TGlyph::FlipVertical: DrawFlip(p, ink, false); break;
  case TGlyph::About: {
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.setBrush(QColor(0x20, 0x24, 0x2a));
    p.drawEllipse(QPointF(12, 7), 1.8, 1.8);
    p.drawRoundedRect(QRectF(10.4, 10, 3.2, 9), 1.2, 1.2);
    break;
  }
  case TGlyph::InvertMask: {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(3, 3, 18, 18));
    QPainterPath half;
    half.moveTo(12, 3);
    // Starts at the top and sweeps 180 degrees counter-clockwise, so the left half of the circle
    // is filled.
    half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
    half.closeSubpath();
    p.fillPath(half, ink);
    break;
  }
  case TGlyph::LoadMask:
  case TGlyph::DeleteMask: {
    QLinearGradient grad(3, 0, 21, 0);
    // When disabled, the gradient runs between two greys instead of black and white.
    grad.setColorAt(0, enabled ? Qt::black : kDisabled.darker());
    grad.setColorAt(1, enabled ? Qt::white : kDisabled);
    p.setPen(QPen(ink, 1.2));
    p.setBrush(grad);
    p.drawRect(QRectF(3, 5, 18, 14));
    if (g == TGlyph::DeleteMask) {
      p.setPen(QPen(enabled ? QColor(0xe0, 0x50, 0x50) : kDisabled, 2.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(6, 6), QPointF(18, 18));
      p.drawLine(QPointF(18, 6), QPointF(6, 18));
    } else {
      p.setPen(QPen(accent, 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 8), QPointF(12, 16));
      p.drawLine(QPointF(8, 12), QPointF(16, 12));
    }
    break;
  }
  case TGlyph::Undo: DrawHistoryArrow(p, ink, true); break;
  case TGlyph::Redo: DrawHistoryArrow(p, ink, false); break;
  case TGlyph::RandomHue: {
    const QColor hues[] = {QColor(0xe0, 0x50, 0x50), QColor(0xf0, 0xc0, 0x40), QColor(0x50, 0xc0, 0x60),
                           QColor(0x40, 0xb0, 0xe0), QColor(0x60, 0x70, 0xe0), QColor(0xc0, 0x60, 0xd0)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
      // Slice i spans i*60 to i*60 + 60 degrees, in Qt's sixteenths of a degree. Disabled slices
      // step from the grey up to 1.6 times its brightness (factor 100 to 160).
      p.setBrush(enabled ? hues[i] : kDisabled.lighter(100 + 12 * i));
      p.drawPie(QRectF(2, 2, 20, 20), i * 60 * 16, 60 * 16);
    }
    p.setBrush(QColor(0x20, 0x24, 0x2a));
    // The dark centre turns the pie into a ring.
    p.drawEllipse(QPointF(12, 12), 4, 4);
    break;
  }
  case TGlyph::Program: {
    // A round pot of ink with a brush stroke: dark body, cold-blue ink, warm highlight.
    QLinearGradient body(0, 0, 0, 24);
    // Body, stroke and highlight use fixed colours here, not the enabled-dependent ones.
    body.setColorAt(0, QColor(0x3a, 0x44, 0x52));
    body.setColorAt(1, QColor(0x16, 0x1a, 0x20));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
    QPainterPath stroke;
    stroke.moveTo(4.5, 17);
    stroke.cubicTo(8, 6, 13, 21, 19.5, 6.5);
    p.setPen(QPen(kAccent, 3.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stroke);
    p.setPen(Qt::NoPen);
    p.setBrush(kWarm);
    p.drawEllipse(QPointF(19.5, 6.5), 2.2, 2.2);
    break;
  }
  }
}

class TGlyphEngine final : public QIconEngine {
public:
  explicit TGlyphEngine(TGlyph g) : m_glyph(g) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->translate(rect.topLeft());
    // Maps the 24-unit grid onto rect; a 48 x 48 rect gives a factor of 2 on each axis.
    painter->scale(rect.width() / 24.0, rect.height() / 24.0);
    // Only Disabled greys the glyph; Active and Selected draw like Normal, and the state is
    // ignored.
    DrawGlyph(*painter, m_glyph, mode != QIcon::Disabled);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // A plain pixmap request uses a device pixel ratio of 1.
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    // The pixmap has size * scale device pixels but reports its ratio, so painting in the logical
    // rect fills all of them. For example, 24 x 24 at scale 2 gives 48 x 48 pixels.
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  // QIcon clones its engine when it detaches, so each copy keeps the same glyph.
  QIconEngine* clone() const override { return new TGlyphEngine(m_glyph); }

private:
  TGlyph m_glyph;
};

} // namespace

// The QIcon takes ownership of the engine.
QIcon GlyphIcon(TGlyph glyph) { return QIcon(new TGlyphEngine(glyph)); }

QPixmap ApplyPicture(QSize size, qreal dpr, bool enabled) {
  // Sized like scaledPixmap: there are size * dpr device pixels, while painting uses logical
  // units.
  QPixmap pm(size * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  // A magic wand over the word, both in the cold accent: the one big action of the window.
  const double h = size.height();
  p.save();
  p.translate(h * 0.25, h * 0.12);
  // The 24-unit wand is fitted into a square 76 % of the height, set in from the left by a quarter
  // of the height.
  p.scale(h * 0.76 / 24.0, h * 0.76 / 24.0);
  p.setPen(QPen(enabled ? kInk : kDisabled, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(4, 21), QPointF(15, 10));
  p.setPen(Qt::NoPen);
  p.setBrush(enabled ? kWarm : kDisabled);
  QPainterPath star;
  for (int i = 0; i < 10; ++i) {
    // Ten points 36 degrees apart, starting straight up, alternate between radius 5.5 and 2.2,
    // giving a five-pointed star about (17.5, 7.5).
    const double r = i % 2 ? 2.2 : 5.5;
    const double a = -M_PI / 2 + i * M_PI / 5;
    const QPointF pt(17.5 + r * std::cos(a), 7.5 + r * std::sin(a));
    // The first point starts the path; each later one extends it.
    i ? star.lineTo(pt) : star.moveTo(pt);
  }
  star.closeSubpath();
  p.drawPath(star);
  p.restore();
  QFont f = p.font();
  // The text is 42 % of the height, so at h = 40 the font is 16 px and the word starts at x = 46,
  // to the right of the wand.
  f.setPixelSize(static_cast<int>(h * 0.42));
  f.setBold(true);
  f.setLetterSpacing(QFont::PercentageSpacing, 112);
  p.setFont(f);
  p.setPen(enabled ? kInk : kDisabled);
  p.drawText(QRectF(h * 1.15, 0, size.width() - h * 1.15, h), Qt::AlignLeft | Qt::AlignVCenter, "APPLY");
  return pm;
}

} // namespace ink
