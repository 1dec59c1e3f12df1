// The Photoshop document writer: header, palette, the resolution, transparent index, IPTC,
// ICC, thumbnail and XMP resources, the layer section with one record and PackBits coded
// channels per layer, and the PackBits coded merged image. Row-count tables, channel lengths
// and section lengths are reserved and patched once their data is written, so no coded
// channel is held in memory.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/common/ByteReader.h"
#include "io/common/ImageResources.h"
#include "io/common/Iptc.h"
#include "io/jpeg/Jpeg.h"
#include "io/common/PaletteHelpers.h"
#include "io/psd/Psd.h"
#include "io/psd/PsdFormat.h"
#include "io/psd/PsdPackBits.h"

namespace ink {

using namespace psd;

namespace {

// Version 1 documents are at most 30000 pixels a side, which also keeps every coded row
// (at most 129/128 of 60000 bytes) within its 16-bit count.
constexpr int kMaxSide = 30000;

// A length field written as 0 now and patched when what it measures is written.
class TLengthField {
public:
  explicit TLengthField(io::TByteWriter& out) : m_out(out), m_at(out.Position()) { out.U32BE(0); }
  // Patches the field with the bytes written after it.
  void Patch() {
    const int64_t end = m_out.Position();
    m_out.SeekTo(m_at);
    m_out.U32BE(static_cast<uint32_t>(end - m_at - 4));
    m_out.SeekTo(end);
  }

private:
  io::TByteWriter& m_out;
  int64_t m_at;
};

// Samples of one row of channel c (kChannelAlpha: the alpha channel; kChannelUserMask: the
// grey plane of a mask) as the file stores them.
void SampleRow(const TIKBitmap& b, int channel, int depth, int y, std::vector<uint8_t>& row) {
  const int w = b.Width();
  if (channel == kChannelAlpha || channel == kChannelUserMask) {
    // The alpha channel, or a user mask's grey plane (b is then the mask's ik8g buffer).
    const uint8_t* a = channel == kChannelAlpha ? b.AlphaChannelIfAny()->Scanline(y) : b.Scanline(y);
    row.resize(static_cast<size_t>(w) * (depth == 16 ? 2 : 1));
    for (int x = 0; x < w; ++x) {
      if (depth == 16)
        row[2 * static_cast<size_t>(x)] = row[2 * static_cast<size_t>(x) + 1] = a[x]; // byte x 257
      else
        row[static_cast<size_t>(x)] = a[x];
    }
    return;
  }
  const uint8_t* src = b.Scanline(y);
  const TIKPixelFormat f = b.PixelFormat();
  if (f == ik1g) {
    row.resize(static_cast<size_t>((w + 7) / 8));
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(~src[i]);
    return;
  }
  const int stride = b.BitCount() / 8;
  if (depth == 16) {
    row.resize(static_cast<size_t>(w) * 2);
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = src + x * stride + 2 * channel;
      row[2 * static_cast<size_t>(x)] = p[1];
      row[2 * static_cast<size_t>(x) + 1] = p[0];
    }
    return;
  }
  row.resize(static_cast<size_t>(w));
  const int offset = f == ik24RGB || f == ik32RGB ? 2 - channel : channel;
  for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = src[x * stride + offset];
}

// Writes the rows of one channel PackBits coded after a reserved table of their counts.
void WriteCodedRows(io::TByteWriter& out, const TIKBitmap& b, int channel, int depth, std::vector<uint16_t>& counts,
                    int64_t tableAt) {
  std::vector<uint8_t> row, coded;
  for (int y = 0; y < b.Height(); ++y) {
    SampleRow(b, channel, depth, y, row);
    coded.clear();
    PackBitsRow(row, coded);
    counts.push_back(static_cast<uint16_t>(coded.size()));
    out.Bytes(coded.data(), coded.size());
  }
  const int64_t end = out.Position();
  std::vector<uint8_t> table(counts.size() * 2);
  for (size_t i = 0; i < counts.size(); ++i) io::StoreBE16(table.data() + 2 * i, counts[i]);
  out.SeekTo(tableAt);
  out.Bytes(table.data(), table.size());
  out.SeekTo(end);
}

void WriteHeader(io::TByteWriter& out, const TIKBitmap& merged, int mode, int depth) {
  out.Bytes(kSignature, 4);
  out.U16BE(kVersion);
  out.Zeros(6);
  out.U16BE(static_cast<uint16_t>(merged.PixelFormat() == ik32RGB ? 3 : merged.ChannelCount()));
  out.U32BE(static_cast<uint32_t>(merged.Height()));
  out.U32BE(static_cast<uint32_t>(merged.Width()));
  out.U16BE(static_cast<uint16_t>(depth));
  out.U16BE(static_cast<uint16_t>(mode));
}

void WriteColourModeData(io::TByteWriter& out, const TIKBitmap& merged) {
  if (merged.PixelFormat() != ik8p) {
    out.U32BE(0);
    return;
  }
  std::vector<uint8_t> palette(kPaletteSize, 0);
  for (int i = 0; i < std::min(256, merged.PaletteLength()); ++i) {
    const TRGB c = merged.PaletteEntry(i);
    const auto k = static_cast<size_t>(i);
    palette[k] = c.r, palette[256 + k] = c.g, palette[512 + k] = c.b;
  }
  out.U32BE(static_cast<uint32_t>(kPaletteSize));
  out.Bytes(palette.data(), palette.size());
}

void PadToEven(io::TByteWriter& out) {
  if (out.Position() % 2 != 0) out.U8(0);
}

void WriteResource(io::TByteWriter& out, uint16_t id, std::span<const uint8_t> data) {
  PadToEven(out);
  out.Bytes(kResourceSignature, 4);
  out.U16BE(id);
  out.U16BE(0); // empty name
  out.U32BE(static_cast<uint32_t>(data.size()));
  out.Bytes(data.data(), data.size());
}

std::vector<uint8_t> ResolutionData(const TIOParams& params) {
  std::vector<uint8_t> d(kResolutionSize);
  io::StoreBE32(d.data(), static_cast<uint32_t>(params.DpiX) << 16);
  io::StoreBE16(d.data() + 4, 1);
  io::StoreBE16(d.data() + 6, 1);
  io::StoreBE32(d.data() + 8, static_cast<uint32_t>(params.DpiY) << 16);
  io::StoreBE16(d.data() + 12, 1);
  io::StoreBE16(d.data() + 14, 1);
  return d;
}

// The 28-byte thumbnail header and the thumbnail as a JPEG with the default options.
std::vector<uint8_t> ThumbnailData(const TIKBitmap& thumb) {
  TMemoryStream jpeg;
  TIOParams fresh;
  fresh.DpiX = fresh.DpiY = 0;
  bool aborting = false;
  TProgressRec quiet;
  quiet.Aborting = &aborting;
  if (!WriteJpeg(jpeg, thumb, fresh, quiet).ok() || aborting) return {};
  const auto size = static_cast<size_t>(jpeg.Size());
  std::vector<uint8_t> d(kThumbnailHeaderSize + size);
  const auto w = static_cast<uint32_t>(thumb.Width()), h = static_cast<uint32_t>(thumb.Height());
  io::StoreBE32(d.data(), 1);
  io::StoreBE32(d.data() + 4, w);
  io::StoreBE32(d.data() + 8, h);
  io::StoreBE32(d.data() + 12, w * 3);
  io::StoreBE32(d.data() + 16, w * h * 3);
  io::StoreBE32(d.data() + 20, static_cast<uint32_t>(size));
  io::StoreBE16(d.data() + 24, 24);
  io::StoreBE16(d.data() + 26, 1);
  jpeg.Seek(0, TSeekOrigin::Begin);
  jpeg.Read(d.data() + kThumbnailHeaderSize, size);
  return d;
}

void WriteResources(io::TByteWriter& out, const TIKBitmap& merged, const TIOParams& params) {
  TLengthField length(out);
  WriteResource(out, kResResolution, ResolutionData(params));
  if (merged.PixelFormat() == ik8p) {
    const uint8_t index[2] = {0, 255};
    WriteResource(out, kResTransparentIndex, index);
  }
  if (!params.IPTC_Info.Empty()) {
    // The IPTC builder makes a JPEG marker: signature, then the resource block itself.
    const std::vector<uint8_t> app13 = io::BuildIptcApp13(params.IPTC_Info);
    const size_t skip = sizeof io::kPhotoshopSignature;
    if (app13.size() > skip) {
      PadToEven(out);
      out.Bytes(app13.data() + skip, app13.size() - skip);
    }
  }
  if (!params.InputICCProfile.Raw.empty()) WriteResource(out, kResIcc, params.InputICCProfile.Raw);
  if (params.EXIF_Bitmap && !params.EXIF_Bitmap->IsEmpty()) {
    const std::vector<uint8_t> thumb = ThumbnailData(*params.EXIF_Bitmap);
    if (!thumb.empty()) WriteResource(out, kResThumbnail, thumb);
  }
  if (!params.XMP_Info.empty())
    WriteResource(out, kResXmp,
                  std::span(reinterpret_cast<const uint8_t*>(params.XMP_Info.data()), params.XMP_Info.size()));
  PadToEven(out);
  length.Patch();
}

// A layer record and what it writes: its own buffer and the user mask that follows it.
struct TRecordSource {
  const TPsdLayer* layer = nullptr;
  const TPsdLayer* mask = nullptr;
};

// Pairs every layer with the mask layer directly after it; a mask without a layer before it
// is left out.
std::vector<TRecordSource> RecordSources(std::span<const TPsdLayer> layers, int depth) {
  std::vector<TRecordSource> sources;
  for (size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].IsMask) continue;
    TRecordSource r{&layers[i]};
    // Bitmap-mode documents carry no masks.
    if (i + 1 < layers.size() && layers[i + 1].IsMask && depth != 1) r.mask = &layers[i + 1];
    sources.push_back(r);
  }
  return sources;
}

// The channel ids of a record: alpha first when there is one, then the colour channels, then
// the user mask.
std::vector<int> LayerChannels(const TRecordSource& r) {
  const TIKBitmap& b = *r.layer->Bitmap;
  std::vector<int> ids;
  // A bitmap-mode layer's rows hold a bit per pixel, so it has no transparency channel.
  if (b.HasAlphaChannel() && b.PixelFormat() != ik1g) ids.push_back(kChannelAlpha);
  for (int c = 0; c < b.ChannelCount(); ++c) ids.push_back(c);
  if (r.mask) ids.push_back(kChannelUserMask);
  return ids;
}

// One layer record; the offsets of its channel length fields go to lengthsAt.
void WriteLayerRecord(io::TByteWriter& out, const TRecordSource& source, std::vector<int64_t>& lengthsAt) {
  const TPsdLayer& layer = *source.layer;
  const TIKBitmap& b = *layer.Bitmap;
  out.U32BE(static_cast<uint32_t>(layer.PosY));
  out.U32BE(static_cast<uint32_t>(layer.PosX));
  out.U32BE(static_cast<uint32_t>(layer.PosY + b.Height()));
  out.U32BE(static_cast<uint32_t>(layer.PosX + b.Width()));
  const std::vector<int> ids = LayerChannels(source);
  out.U16BE(static_cast<uint16_t>(ids.size()));
  for (int id : ids) {
    out.U16BE(static_cast<uint16_t>(id));
    lengthsAt.push_back(out.Position());
    out.U32BE(0);
  }
  out.Bytes(kResourceSignature, 4);
  out.Bytes(layer.BlendKey.data(), 4);
  out.U8(layer.Opacity);
  out.U8(0); // clipping: base
  out.U8(layer.Visible ? 0 : 2);
  out.U8(0);
  TLengthField extra(out);
  size_t extraBytes = 8 + 1;
  if (const TPsdLayer* mask = source.mask) {
    out.U32BE(20);
    out.U32BE(static_cast<uint32_t>(mask->PosY));
    out.U32BE(static_cast<uint32_t>(mask->PosX));
    out.U32BE(static_cast<uint32_t>(mask->PosY + mask->Bitmap->Height()));
    out.U32BE(static_cast<uint32_t>(mask->PosX + mask->Bitmap->Width()));
    out.U8(0); // default colour
    out.U8(0); // flags
    out.Zeros(2);
    extraBytes += 20;
  } else {
    out.U32BE(0); // no layer mask
  }
  out.U32BE(0); // no blending ranges
  const size_t nameLength = std::min<size_t>(layer.Name.size(), 255);
  out.U8(static_cast<uint8_t>(nameLength));
  out.Bytes(layer.Name.data(), nameLength);
  // The extra data is padded to a multiple of 4 with bytes of value 1.
  for (size_t n = extraBytes + nameLength; n % 4 != 0; ++n) out.U8(1);
  extra.Patch();
}

// One channel of a record: compression code, reserved row-count table, coded rows; returns
// its length from the compression code on.
uint32_t WriteLayerChannel(io::TByteWriter& out, const TIKBitmap& b, int id, int depth) {
  const int64_t start = out.Position();
  out.U16BE(compPackBits);
  const int64_t tableAt = out.Position();
  out.Zeros(static_cast<size_t>(b.Height()) * 2);
  std::vector<uint16_t> counts;
  WriteCodedRows(out, b, id, depth, counts, tableAt);
  return static_cast<uint32_t>(out.Position() - start);
}

void WriteLayers(io::TByteWriter& out, std::span<const TPsdLayer> layers, int depth, TProgressRec& progress) {
  TLengthField section(out);
  const std::vector<TRecordSource> sources = RecordSources(layers, depth);
  if (sources.empty()) {
    section.Patch();
    return;
  }
  TLengthField info(out);
  out.U16BE(static_cast<uint16_t>(sources.size()));
  std::vector<int64_t> lengthsAt;
  for (const TRecordSource& source : sources) WriteLayerRecord(out, source, lengthsAt);
  size_t field = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    for (int id : LayerChannels(sources[i])) {
      const TIKBitmap& b = id == kChannelUserMask ? *sources[i].mask->Bitmap : *sources[i].layer->Bitmap;
      const uint32_t length = WriteLayerChannel(out, b, id, depth);
      const int64_t end = out.Position();
      out.SeekTo(lengthsAt[field++]);
      out.U32BE(length);
      out.SeekTo(end);
    }
    progress.Report(static_cast<int>(static_cast<double>(i) / static_cast<double>(sources.size()) * 100));
  }
  // Layer info is padded to an even length.
  PadToEven(out);
  info.Patch();
  out.U32BE(0); // global layer mask info
  section.Patch();
}

void WriteMerged(io::TByteWriter& out, const TIKBitmap& merged, int depth, bool layered, TProgressRec& progress) {
  out.U16BE(compPackBits);
  const int channels = merged.PixelFormat() == ik32RGB ? 3 : merged.ChannelCount();
  const int64_t tableAt = out.Position();
  out.Zeros(static_cast<size_t>(channels) * static_cast<size_t>(merged.Height()) * 2);
  std::vector<uint16_t> counts;
  std::vector<uint8_t> row, coded;
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < merged.Height(); ++y) {
      SampleRow(merged, c, depth, y, row);
      coded.clear();
      PackBitsRow(row, coded);
      counts.push_back(static_cast<uint16_t>(coded.size()));
      out.Bytes(coded.data(), coded.size());
    }
    if (layered) progress.Report(static_cast<int>(static_cast<double>(c) / channels * 100));
  }
  const int64_t end = out.Position();
  std::vector<uint8_t> table(counts.size() * 2);
  for (size_t i = 0; i < counts.size(); ++i) io::StoreBE16(table.data() + 2 * i, counts[i]);
  out.SeekTo(tableAt);
  out.Bytes(table.data(), table.size());
  out.SeekTo(end);
}

} // namespace

TCodecResult WritePsd(TStream& stream, TIOParams& params, TProgressRec& progress, std::span<const TPsdLayer> layers,
                      const TIKBitmap& merged) {
  int mode = 0, depth = 0;
  if (merged.IsEmpty() || !ModeOfFormat(merged.PixelFormat(), mode, depth))
    return CodecFail(progress, TCodecStatus::Unsupported,
                     std::string("pixel format ") + PixelFormatName(merged.PixelFormat()));
  if (merged.Width() > kMaxSide || merged.Height() > kMaxSide)
    return CodecFail(progress, TCodecStatus::TooLarge, "more than 30000 pixels a side");
  for (const TPsdLayer& layer : layers)
    if (!layer.Bitmap || layer.Bitmap->PixelFormat() != (layer.IsMask ? ik8g : merged.PixelFormat()) ||
        layer.Bitmap->IsEmpty() || layer.Bitmap->Width() > kMaxSide || layer.Bitmap->Height() > kMaxSide)
      return CodecFail(progress, TCodecStatus::Unsupported,
                       layer.IsMask ? "a mask that is not 8-bit grey" : "a layer not in the merged image's format");
  io::TByteWriter out(stream);
  WriteHeader(out, merged, mode, depth);
  WriteColourModeData(out, merged);
  WriteResources(out, merged, params);
  WriteLayers(out, layers, depth, progress);
  WriteMerged(out, merged, depth, !layers.empty(), progress);
  if (!out.Good()) return CodecFail(progress, TCodecStatus::WriteFailed, "the stream refused bytes");
  return {};
}

} // namespace ink
