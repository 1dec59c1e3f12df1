// The buffer's own serial form ("TIKBITMAPRAW"), used by the clipboard.
//
//   magic[12] version:i32 palCount:i32 pal[3n] width:i32 height:i32 format:u8 full:u8
//   paletteUsed:i32 black:f64 white:f64 offsets:4xi32 offsetsOn:u8 contrast:i32
//   alignment:i32 rows[RowLen*height] hasAlpha:u8 [alphaRows alphaFull:u8]
// All numbers little-endian, rows top first, each RowLen bytes including padding.

#include <cstring>

#include "core/Bitmap.h"
#include "core/Checked.h"
#include "core/Stream.h"

namespace ink {

namespace {
constexpr char kMagic[12] = {'T', 'I', 'K', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
constexpr int64_t kFixedSize = 76; // every field but the palette and the rows

template <typename T>
bool Put(TStream& s, T v) {
  return s.WriteExact(&v, sizeof v);
}
template <typename T>
bool Get(TStream& s, T& v) {
  return s.ReadExact(&v, sizeof v);
}

bool WriteRows(TStream& s, const TIKBitmap& b) {
  auto& bm = const_cast<TIKBitmap&>(b);
  TAccessGuard readOnly(bm, ikdRead);
  for (int y = 0; y < b.Height(); ++y)
    if (!s.WriteExact(bm.Scanline(y), static_cast<size_t>(b.RowLen()))) return false;
  return true;
}

// Makes room for count more bytes at the stream's position before a long write. The stream
// only ever grows: bytes it already holds past the raw form are the caller's. A stream that
// cannot grow is found out by the write itself.
void ReserveAhead(TStream& s, int64_t count) {
  const int64_t needed = s.Position() + count;
  if (s.Size() < needed) s.SetSize(needed);
}

bool ReadRows(TStream& s, TIKBitmap& b) {
  TAccessGuard writeOnly(b, ikdWrite);
  for (int y = 0; y < b.Height(); ++y)
    if (!s.ReadExact(b.Scanline(y), static_cast<size_t>(b.RowLen()))) return false;
  return true;
}
} // namespace

int64_t TIKBitmap::CalcRAWSize() const {
  int64_t size = kFixedSize + 3 * static_cast<int64_t>(m_palette.size()) +
                 static_cast<int64_t>(m_rowLen) * m_height;
  if (m_alpha) size += static_cast<int64_t>(m_alpha->m_rowLen) * m_alpha->m_height + 1;
  return size;
}

bool TIKBitmap::SaveRAWToBufferOrStream(std::span<uint8_t> buffer, TStream* stream) const {
  TMemoryStream memory;
  TStream* out = buffer.empty() ? stream : &memory;
  if (!out) return false;
  const int64_t total = CalcRAWSize();
  if (!buffer.empty() && static_cast<int64_t>(buffer.size()) < total) return false;
  if (!buffer.empty()) memory.Bytes().reserve(static_cast<size_t>(total));

  bool ok = out->WriteExact(kMagic, sizeof kMagic) && Put<int32_t>(*out, 0) &&
            Put<int32_t>(*out, static_cast<int32_t>(m_palette.size())) &&
            (m_palette.empty() || out->WriteExact(m_palette.data(), m_palette.size() * 3)) &&
            Put<int32_t>(*out, m_width) && Put<int32_t>(*out, m_height) &&
            Put<uint8_t>(*out, m_format) && Put<uint8_t>(*out, m_full ? 1 : 0) &&
            Put<int32_t>(*out, m_paletteUsed) && Put<double>(*out, m_blackValue) &&
            Put<double>(*out, m_whiteValue);
  for (int i = 0; i < 4 && ok; ++i) ok = Put<int32_t>(*out, m_channelOffset[i]);
  ok = ok && Put<uint8_t>(*out, m_enableChannelOffset ? 1 : 0) && Put<int32_t>(*out, m_contrast) &&
       Put<int32_t>(*out, m_bitAlignment);
  if (!ok) return false;
  if (out == stream) ReserveAhead(*stream, static_cast<int64_t>(m_rowLen) * m_height);
  if (!WriteRows(*out, *this)) return false;
  if (!Put<uint8_t>(*out, m_alpha ? 1 : 0)) return false;
  if (m_alpha) {
    if (out == stream) ReserveAhead(*stream, static_cast<int64_t>(m_alpha->m_rowLen) * m_alpha->m_height + 1);
    if (!WriteRows(*out, *m_alpha) || !Put<uint8_t>(*out, m_alpha->m_full ? 1 : 0)) return false;
  }
  if (!buffer.empty()) std::memcpy(buffer.data(), memory.Bytes().data(), memory.Bytes().size());
  return true;
}

// The rows and the alpha channel of a non-empty raw form.
bool TIKBitmap::ReadRAWImage(TStream& in, TIKBitmap& loaded, TIKPixelFormat format, int width, int height) {
  if (format == iknull) return false;
  const int rowLen = CalcRowLen(width, BitCountOf(format), loaded.m_bitAlignment);
  const auto rowBytes = checked_mul<int64_t>(rowLen, height);
  if (rowLen <= 0 || !rowBytes || in.Remaining() < *rowBytes + 1) return false;
  if (!loaded.Allocate(width, height, format) || !ReadRows(in, loaded)) return false;
  uint8_t hasAlpha = 0;
  if (!Get(in, hasAlpha)) return false;
  if (hasAlpha) {
    const int alphaRowLen = CalcRowLen(width, 8, 32);
    if (in.Remaining() < static_cast<int64_t>(alphaRowLen) * height + 1) return false;
    TIKBitmap* a = loaded.AlphaChannel();
    if (!a || a->IsEmpty() || !ReadRows(in, *a)) return false;
    uint8_t alphaFull = 0;
    if (!Get(in, alphaFull)) return false;
    a->m_full = alphaFull != 0;
  }
  return true;
}

// An empty buffer's form: no rows, and an alpha channel (when one was written) of no rows
// either. It loads back as an empty buffer of the stored format and sides, as the Width and
// Height setters leave an empty buffer: fields only, no storage and no alpha channel.
bool TIKBitmap::ReadEmptyRAW(TStream& in, TIKBitmap& loaded, TIKPixelFormat format, int width, int height) {
  uint8_t hasAlpha = 0, alphaFull = 0;
  if (!Get(in, hasAlpha) || (hasAlpha && !Get(in, alphaFull))) return false;
  loaded.SetPixelFormat(format);
  loaded.m_width = width;
  loaded.m_height = height;
  return true;
}

bool TIKBitmap::LoadRAWFromBufferOrStream(std::span<const uint8_t> buffer, TStream* stream) {
  TMemoryReadStream memory(buffer);
  TStream* in = buffer.empty() ? stream : &memory;
  if (!in) return false;

  char magic[12];
  int32_t version = 0, palCount = 0;
  if (!in->ReadExact(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic) != 0) return false;
  if (!Get(*in, version) || version < 0 || !Get(*in, palCount)) return false;
  if (palCount < 0 || palCount > 256 || in->Remaining() < 3 * int64_t{palCount}) return false;
  std::vector<TRGB> palette(static_cast<size_t>(palCount));
  if (palCount > 0 && !in->ReadExact(palette.data(), palette.size() * 3)) return false;

  int32_t width = 0, height = 0, paletteUsed = 0, contrast = 0, alignment = 0;
  uint8_t format = 0, full = 0, offsetsOn = 0;
  double black = 0, white = 0;
  int32_t offsets[4] = {};
  bool ok = Get(*in, width) && Get(*in, height) && Get(*in, format) && Get(*in, full) &&
            Get(*in, paletteUsed) && Get(*in, black) && Get(*in, white);
  for (int i = 0; i < 4 && ok; ++i) ok = Get(*in, offsets[i]);
  ok = ok && Get(*in, offsetsOn) && Get(*in, contrast) && Get(*in, alignment);
  // Rows are aligned to whole bytes; any other alignment cannot come from a buffer.
  if (!ok || width < 0 || height < 0 || format >= ikVirtual || alignment < 8 || alignment % 8 != 0) return false;

  // Built aside so that a failure part-way leaves this buffer untouched.
  TIKBitmap loaded;
  loaded.m_minFileSize = m_minFileSize;
  loaded.m_bitAlignment = alignment;
  const bool read = width == 0 || height == 0
                        ? ReadEmptyRAW(*in, loaded, static_cast<TIKPixelFormat>(format), width, height)
                        : ReadRAWImage(*in, loaded, static_cast<TIKPixelFormat>(format), width, height);
  if (!read) return false;
  if (format == ik8p || palCount > 0) {
    loaded.m_palette.resize(std::max<size_t>(loaded.m_palette.size(), palette.size()));
    std::copy(palette.begin(), palette.end(), loaded.m_palette.begin());
  }

  loaded.m_full = full != 0;
  loaded.m_paletteUsed = paletteUsed;
  loaded.m_blackValue = black;
  loaded.m_whiteValue = white;
  for (int i = 0; i < 4; ++i) loaded.m_channelOffset[i] = offsets[i];
  loaded.m_enableChannelOffset = offsetsOn != 0;
  loaded.m_contrast = contrast;

  FreeImage(true);
  MoveStorageFrom(loaded);
  m_palette = std::move(loaded.m_palette);
  if (!m_isAlpha) m_alpha = std::move(loaded.m_alpha);
  m_bitAlignment = alignment;
  m_full = loaded.m_full;
  m_paletteUsed = loaded.m_paletteUsed;
  m_blackValue = loaded.m_blackValue;
  m_whiteValue = loaded.m_whiteValue;
  std::copy(std::begin(loaded.m_channelOffset), std::end(loaded.m_channelOffset), m_channelOffset);
  m_enableChannelOffset = loaded.m_enableChannelOffset;
  m_contrast = loaded.m_contrast;
  return true;
}

} // namespace ink
