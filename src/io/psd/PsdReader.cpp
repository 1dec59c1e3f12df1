// The Photoshop document reader. It decodes the merged image that follows the layers in
// every mode and depth of the decoding table (bitmap, grey, duotone, multichannel, indexed,
// RGB, CMYK and Lab; 1, 8 and 16 bits), raw or PackBits coded, with the resolution,
// transparent index, IPTC, ICC, thumbnail and XMP resources. The layers themselves are read
// only when there is exactly one, for its transparency. Every count, length and row table is
// checked against its section and the file before anything is allocated or decoded. Deflate
// coded channels are read in a layer's transparency (ImageMagick writes layers so) and
// refused in the merged image.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/Checked.h"
#include "io/ImageLimits.h"
#include "io/common/ByteReader.h"
#include "io/common/ImageResources.h"
#include "io/common/Inflate.h"
#include "io/common/Iptc.h"
#include "io/jpeg/Jpeg.h"
#include "io/psd/Psd.h"
#include "io/psd/PsdFormat.h"
#include "io/psd/PsdPackBits.h"

namespace ink {

using namespace psd;

namespace {

struct TPsdHeader {
  int channels = 0, depth = 0, mode = 0;
  int64_t width = 0, height = 0;
};

struct TPsdDocument {
  TPsdHeader header;
  TIKPixelFormat format = iknull;
  std::vector<uint8_t> palette; // 768 bytes or none
  int transparentIndex = -1;
};

// Where the samples of one channel go in a buffer of the decoded format.
struct TChannelSlot {
  enum Kind : uint8_t { Colour, Alpha, Ignored } kind = Ignored;
  int offset = 0; // byte offset of the sample in a pixel (colour channels)
  int stride = 1; // bytes per pixel
};

TChannelSlot SlotOf(TIKPixelFormat f, int channel) {
  using K = TChannelSlot::Kind;
  if (channel == kChannelAlpha) return f == ik1g || f == ik8p ? TChannelSlot{} : TChannelSlot{K::Alpha};
  switch (f) {
  case ik1g:
  case ik8p:
    return channel == 0 ? TChannelSlot{K::Colour, 0, 1} : TChannelSlot{};
  case ik8g:
  case ik16g:
    if (channel == 0) return {K::Colour, 0, f == ik16g ? 2 : 1};
    return channel == 1 ? TChannelSlot{K::Alpha} : TChannelSlot{};
  case ik24RGB:
    if (channel < 3) return {K::Colour, 2 - channel, 3}; // red, green, blue into blue-green-red
    return channel == 3 ? TChannelSlot{K::Alpha} : TChannelSlot{};
  case ik48RGB:
    if (channel < 3) return {K::Colour, 2 * channel, 6};
    return channel == 3 ? TChannelSlot{K::Alpha} : TChannelSlot{};
  case ikCIELab:
    if (channel < 3) return {K::Colour, channel, 3};
    return channel == 3 ? TChannelSlot{K::Alpha} : TChannelSlot{};
  case ikCMYK:
    if (channel < 4) return {K::Colour, channel, 4};
    return channel == 4 ? TChannelSlot{K::Alpha} : TChannelSlot{};
  default:
    return {};
  }
}

// One stored row placed into row y of the buffer (or its alpha channel).
void PlaceRow(TIKBitmap& bitmap, const TChannelSlot& slot, int depth, int y, const uint8_t* row) {
  const int w = bitmap.Width();
  if (slot.kind == TChannelSlot::Alpha) {
    uint8_t* a = bitmap.AlphaChannel()->Scanline(y);
    const int step = depth == 16 ? 2 : 1; // the high byte of a 16-bit sample
    for (int x = 0; x < w; ++x) a[x] = row[x * step];
    return;
  }
  uint8_t* dst = bitmap.Scanline(y) + slot.offset;
  const TIKPixelFormat f = bitmap.PixelFormat();
  if (f == ik1g) {
    // Photoshop's 1 is black, the buffer's 1 white.
    const auto n = static_cast<size_t>((w + 7) / 8);
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(~row[i]);
    return;
  }
  if (f == ik16g || f == ik48RGB) {
    for (int x = 0; x < w; ++x, dst += slot.stride) {
      dst[0] = row[2 * x + 1];
      dst[1] = row[2 * x];
    }
    return;
  }
  const int step = depth == 16 ? 2 : 1;
  // Lab's a and b keep their offset of 128 on both sides, so every 8-bit sample is copied.
  for (int x = 0; x < w; ++x, dst += slot.stride) *dst = row[x * step];
}

// The rows of one channel: compression, row byte counts and where the data starts. Made by
// ReadChannelLayout, which checks every byte of it lies before the limit.
struct TChannelLayout {
  int compression = compRaw;
  std::vector<uint16_t> counts; // one per row with PackBits
  int64_t rowBytes = 0;
};

TCodecResult CheckCompression(int code, const TProgressRec& progress) {
  if (code == compRaw || code == compPackBits) return {};
  if (code == compZip || code == compZipPredicted)
    return CodecFail(progress, TCodecStatus::Unsupported, "deflate-compressed channel data");
  return CodecFail(progress, TCodecStatus::CorruptData, "compression code " + std::to_string(code));
}

// Reads the row-count table of rows rows (PackBits) and checks that the table and the rows it
// names end no later than limit.
TCodecResult ReadRowCounts(io::TByteReader& in, int compression, int64_t rows, int64_t rowBytes, int64_t limit,
                           std::vector<uint16_t>& counts, const TProgressRec& progress) {
  const int64_t room = limit - in.Position();
  if (compression == compRaw) {
    const auto need = checked_mul<uint64_t>(static_cast<uint64_t>(rows), static_cast<uint64_t>(rowBytes));
    if (!need || room < 0 || *need > static_cast<uint64_t>(room))
      return CodecFail(progress, TCodecStatus::Truncated, "the raw rows run past their section");
    return {};
  }
  if (room < 0 || static_cast<uint64_t>(rows) * 2 > static_cast<uint64_t>(room))
    return CodecFail(progress, TCodecStatus::Truncated, "the row-count table runs past its section");
  counts.resize(static_cast<size_t>(rows));
  uint64_t total = 0;
  for (uint16_t& c : counts) {
    c = in.U16BE();
    total += c;
  }
  if (!in.Good() || total > static_cast<uint64_t>(limit - in.Position()))
    return CodecFail(progress, TCodecStatus::Truncated, "the coded rows run past their section");
  // A whole row takes at least two coded bytes per 128 bytes, so a picture larger than its data
  // can describe is refused before its buffer is allocated.
  const uint64_t leastPerRow = 2 * ((static_cast<uint64_t>(rowBytes) + 127) / 128);
  if (total < leastPerRow * static_cast<uint64_t>(rows))
    return CodecFail(progress, TCodecStatus::TooLarge, "more rows than the coded data can fill");
  return {};
}

// Decodes height rows of one channel (counts from `first` on) into bitmap, already allocated.
TCodecResult DecodeRows(io::TByteReader& in, TIKBitmap& bitmap, int channel, int depth, int compression,
                        std::span<const uint16_t> counts, int64_t rowBytes, const TProgressRec& progress) {
  const TChannelSlot slot = SlotOf(bitmap.PixelFormat(), channel);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes)), coded;
  for (int y = 0; y < bitmap.Height(); ++y) {
    if (compression == compRaw) {
      if (!in.Bytes(row.data(), row.size())) return CodecFail(progress, TCodecStatus::Truncated, "raw rows");
    } else {
      coded.resize(counts[static_cast<size_t>(y)]);
      if (!in.Bytes(coded.data(), coded.size())) return CodecFail(progress, TCodecStatus::Truncated, "coded rows");
      UnpackBitsRow(coded, row);
    }
    if (slot.kind != TChannelSlot::Ignored) PlaceRow(bitmap, slot, depth, y, row.data());
  }
  return {};
}

TCodecResult ReadHeader(io::TByteReader& in, TPsdDocument& doc, TIOParams& params, const TProgressRec& progress) {
  uint8_t b[kHeaderSize];
  if (!in.Bytes(b, sizeof b)) return CodecFail(progress, TCodecStatus::BadSignature, "file shorter than the header");
  TPsdHeader& h = doc.header;
  h.channels = io::LoadBE16(b + 12);
  h.height = io::LoadBE32(b + 14);
  h.width = io::LoadBE32(b + 18);
  h.depth = io::LoadBE16(b + 22);
  h.mode = io::LoadBE16(b + 24);
  if (std::memcmp(b, kSignature, 4) != 0) return CodecFail(progress, TCodecStatus::BadSignature, "no 8BPS signature");
  if (io::LoadBE16(b + 4) != kVersion)
    return CodecFail(progress, TCodecStatus::Unsupported, "version " + std::to_string(io::LoadBE16(b + 4)));
  if (h.channels < 1 || h.channels > kMaxChannels || h.depth < 1 || h.depth > kMaxDepth || h.mode >= kModeLimit)
    return CodecFail(progress, TCodecStatus::BadHeader,
                     std::to_string(h.channels) + " channels of " + std::to_string(h.depth) + " bits, mode " +
                         std::to_string(h.mode));
  params.ImageCount = 1;
  params.Width = params.OriginalWidth = static_cast<int>(std::min<int64_t>(h.width, INT32_MAX));
  params.Height = params.OriginalHeight = static_cast<int>(std::min<int64_t>(h.height, INT32_MAX));
  params.BitsPerSample = h.depth;
  params.SamplesPerPixel = h.channels;
  params.DpiX = params.DpiY = 96;
  doc.format = DecodedFormat(h.mode, h.depth);
  if (doc.format == iknull)
    return CodecFail(progress, TCodecStatus::Unsupported,
                     std::string(PsdColourModeName(h.mode)) + " mode at " + std::to_string(h.depth) + " bits");
  if (TCodecResult size = CheckImageSize(h.width, h.height); !size.ok())
    return CodecFail(progress, size.Status, size.Detail);
  return {};
}

// Bytes from the reader's position to end; 0 once the position has passed it.
uint64_t Room(io::TByteReader& in, int64_t end) {
  const int64_t room = end - in.Position();
  return room > 0 ? static_cast<uint64_t>(room) : 0;
}

// A section: its 32-bit length, then that many bytes, all inside the file. Returns its end.
bool SectionEnd(io::TByteReader& in, int64_t& end) {
  const uint32_t length = in.U32BE();
  end = in.Position() + length;
  return in.Good() && length <= static_cast<uint64_t>(in.Remaining());
}

TCodecResult ReadColourModeData(io::TByteReader& in, TPsdDocument& doc, const TProgressRec& progress) {
  int64_t end = 0;
  if (!SectionEnd(in, end)) return CodecFail(progress, TCodecStatus::Truncated, "colour mode data");
  if (end - in.Position() == static_cast<int64_t>(kPaletteSize)) {
    doc.palette.resize(kPaletteSize);
    in.Bytes(doc.palette.data(), kPaletteSize);
  }
  if (doc.format == ik8p && doc.palette.empty())
    return CodecFail(progress, TCodecStatus::BadHeader, "an indexed image without a 768-byte palette");
  in.SeekTo(end);
  return {};
}

void ReadThumbnail(std::span<const uint8_t> data, TIOParams& params) {
  if (data.size() <= kThumbnailHeaderSize) return;
  TMemoryReadStream jpeg(data.subspan(kThumbnailHeaderSize));
  TIOParams scratch;
  bool aborting = false;
  TProgressRec quiet;
  quiet.Aborting = &aborting;
  TJpegReadOptions options;
  options.ReadIcc = false;
  options.ReadMetadata = false;
  auto thumb = std::make_unique<TIKBitmap>();
  if (ReadJpeg(jpeg, *thumb, scratch, quiet, options).ok() && !aborting) params.EXIF_Bitmap = std::move(thumb);
}

void HandleResource(uint16_t id, std::span<const uint8_t> data, TPsdDocument& doc, TIOParams& params) {
  switch (id) {
  case kResResolution:
    if (data.size() >= kResolutionSize) {
      params.DpiX = static_cast<int>(io::LoadBE32(data.data()) >> 16);
      params.DpiY = static_cast<int>(io::LoadBE32(data.data() + 8) >> 16);
    }
    break;
  case kResTransparentIndex:
    if (data.size() >= 2) doc.transparentIndex = io::LoadBE16(data.data());
    break;
  case kResIptc: {
    // The IPTC reader takes the resources as a JPEG marker holds them.
    std::vector<uint8_t> app13(io::kPhotoshopSignature, io::kPhotoshopSignature + sizeof io::kPhotoshopSignature);
    const uint8_t block[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    app13.insert(app13.end(), block, block + sizeof block);
    uint8_t size[4];
    io::StoreBE32(size, static_cast<uint32_t>(data.size()));
    app13.insert(app13.end(), size, size + 4);
    app13.insert(app13.end(), data.begin(), data.end());
    if (auto iptc = io::ReadIptcFromApp13(app13)) params.IPTC_Info = std::move(*iptc);
    break;
  }
  case kResIcc:
    params.InputICCProfile.Raw.assign(data.begin(), data.end());
    break;
  case kResThumbnail:
    ReadThumbnail(data, params);
    break;
  case kResXmp:
    params.XMP_Info.assign(data.begin(), data.end());
    break;
  default:
    break;
  }
}

bool IsHandled(uint16_t id) {
  return id == kResResolution || id == kResTransparentIndex || id == kResIptc || id == kResIcc ||
         id == kResThumbnail || id == kResXmp;
}

// The resource blocks; a malformed block ends the list and the rest of the section is skipped.
TCodecResult ReadResources(io::TByteReader& in, TPsdDocument& doc, TIOParams& params, const TProgressRec& progress) {
  int64_t end = 0;
  if (!SectionEnd(in, end)) return CodecFail(progress, TCodecStatus::Truncated, "image resources");
  std::vector<uint8_t> data;
  while (in.Position() + 12 <= end) {
    if (in.Position() % 2 != 0) in.Skip(1);
    char sig[4];
    in.Bytes(sig, 4);
    if (std::memcmp(sig, kResourceSignature, 4) != 0) break;
    const uint16_t id = in.U16BE();
    // The name is a Pascal string padded to an even length (two zero bytes when empty).
    const uint8_t nameLength = in.U8();
    in.Skip(nameLength + ((nameLength + 1) % 2));
    const uint32_t size = in.U32BE();
    if (!in.Good() || size < 1 || size > Room(in, end)) break;
    if (IsHandled(id)) {
      data.resize(size);
      in.Bytes(data.data(), size);
      HandleResource(id, data, doc, params);
    } else {
      in.Skip(size);
    }
  }
  in.SeekTo(end);
  return {};
}

// The transparency of the one layer of a single-layer file, at the layer's place on the
// canvas: alpha is the canvas-sized result.
struct TLayerAlpha {
  bool present = false;
  TIKBitmap alpha;
};

struct TChannelEntry {
  int16_t id = 0;
  uint32_t length = 0;
};

// The layer's alpha at its place on the canvas, 0 around it.
TCodecResult PlaceLayerAlpha(const TIKBitmap& layerAlpha, int64_t left, int64_t top, TIKBitmap& canvasAlpha) {
  const int64_t w = layerAlpha.Width(), h = layerAlpha.Height();
  for (int y = 0; y < canvasAlpha.Height(); ++y) {
    uint8_t* dst = canvasAlpha.Scanline(y);
    const int64_t ly = y - top;
    for (int x = 0; x < canvasAlpha.Width(); ++x) {
      const int64_t lx = x - left;
      dst[x] = ly >= 0 && ly < h && lx >= 0 && lx < w ? layerAlpha.Scanline(static_cast<int>(ly))[lx] : 0;
    }
  }
  return {};
}

// Layer channels may be deflate coded (ImageMagick writes them so): one zlib stream holding
// every row, with code 3 each row's samples stored as differences from the sample before.
TCodecResult DecodeZipChannel(io::TByteReader& in, TIKBitmap& layer, int depth, int compression, int64_t length,
                              int64_t rowBytes, const TProgressRec& progress) {
  const auto h = static_cast<size_t>(layer.Height());
  std::vector<uint8_t> coded(static_cast<size_t>(std::max<int64_t>(length, 0)));
  std::vector<uint8_t> plane(h * static_cast<size_t>(rowBytes));
  if (!in.Bytes(coded.data(), coded.size())) return CodecFail(progress, TCodecStatus::Truncated, "deflated channel");
  if (!io::InflateExactly(coded, plane))
    return CodecFail(progress, TCodecStatus::CorruptData, "the deflated channel does not fill its rows");
  for (size_t y = 0; y < h; ++y) {
    uint8_t* row = plane.data() + y * static_cast<size_t>(rowBytes);
    if (compression == compZipPredicted && depth == 8)
      for (int64_t x = 1; x < rowBytes; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - 1]);
    if (compression == compZipPredicted && depth == 16)
      for (int64_t x = 2; x + 1 < rowBytes; x += 2)
        io::StoreBE16(row + x, static_cast<uint16_t>(io::LoadBE16(row + x) + io::LoadBE16(row + x - 2)));
    PlaceRow(layer, SlotOf(layer.PixelFormat(), kChannelAlpha), depth, static_cast<int>(y), row);
  }
  return {};
}

// Decodes the transparency channel of the layer whose rectangle is left, top, w, h from its
// data at start (length bytes) into the canvas-sized alpha buffer.
TCodecResult DecodeLayerAlpha(io::TByteReader& in, const TPsdDocument& doc, int64_t start, int64_t length,
                              int64_t left, int64_t top, int64_t w, int64_t h, TIKBitmap& canvasAlpha,
                              const TProgressRec& progress) {
  TIKBitmap layer;
  if (!layer.Allocate(static_cast<int>(w), static_cast<int>(h), doc.format))
    return CodecFail(progress, TCodecStatus::OutOfMemory, "layer buffer");
  TIKBitmap* a = layer.AlphaChannel();
  if (length > 0) {
    in.SeekTo(start);
    const int compression = in.U16BE();
    const int64_t rowBytes = static_cast<int64_t>(RowBytes(static_cast<uint64_t>(w), static_cast<unsigned>(doc.header.depth)));
    if (compression == compZip || compression == compZipPredicted) {
      if (TCodecResult r = DecodeZipChannel(in, layer, doc.header.depth, compression, length - 2, rowBytes, progress);
          !r.ok())
        return r;
      return PlaceLayerAlpha(*a, left, top, canvasAlpha);
    }
    if (TCodecResult r = CheckCompression(compression, progress); !r.ok()) return r;
    std::vector<uint16_t> counts;
    if (TCodecResult r = ReadRowCounts(in, compression, h, rowBytes, start + length, counts, progress); !r.ok())
      return r;
    if (TCodecResult r = DecodeRows(in, layer, kChannelAlpha, doc.header.depth, compression, counts, rowBytes, progress);
        !r.ok())
      return r;
  }
  return PlaceLayerAlpha(*a, left, top, canvasAlpha);
}

// The one layer's record and its transparency channel; records of files with more layers
// are not read (the merged image holds what they show).
TCodecResult ReadSingleLayer(io::TByteReader& in, const TPsdDocument& doc, int64_t infoEnd, TLayerAlpha& out,
                             const TProgressRec& progress) {
  const int64_t top = static_cast<int32_t>(in.U32BE()), left = static_cast<int32_t>(in.U32BE());
  const int64_t bottom = static_cast<int32_t>(in.U32BE()), right = static_cast<int32_t>(in.U32BE());
  const int channelCount = in.U16BE();
  if (!in.Good() || static_cast<uint64_t>(channelCount) * 6 > Room(in, infoEnd))
    return CodecFail(progress, TCodecStatus::Truncated, "layer record");
  std::vector<TChannelEntry> entries(static_cast<size_t>(channelCount));
  for (TChannelEntry& e : entries) {
    e.id = static_cast<int16_t>(in.U16BE());
    e.length = in.U32BE();
  }
  char sig[4];
  in.Bytes(sig, 4);
  in.Skip(8); // blend key, opacity, clipping, flags, filler
  const uint32_t extra = in.U32BE();
  if (!in.Good() || std::memcmp(sig, kResourceSignature, 4) != 0 || extra > Room(in, infoEnd))
    return CodecFail(progress, TCodecStatus::CorruptData, "layer record");
  int64_t channelStart = in.Position() + extra;
  const int64_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return {}; // an empty layer adds nothing
  if (TCodecResult size = CheckImageSize(w, h); !size.ok()) return CodecFail(progress, size.Status, size.Detail);
  int64_t alphaStart = 0, alphaLength = 0;
  for (const TChannelEntry& e : entries) {
    if (e.length > static_cast<uint64_t>(infoEnd - channelStart))
      return CodecFail(progress, TCodecStatus::Truncated, "layer channel data");
    if (e.id == kChannelAlpha && SlotOf(doc.format, kChannelAlpha).kind == TChannelSlot::Alpha && alphaLength == 0 &&
        e.length >= 2)
      alphaStart = channelStart, alphaLength = e.length;
    channelStart += e.length;
  }
  if (!out.alpha.Allocate(static_cast<int>(doc.header.width), static_cast<int>(doc.header.height), ik8g))
    return CodecFail(progress, TCodecStatus::OutOfMemory, "layer transparency");
  out.present = true;
  return DecodeLayerAlpha(in, doc, alphaStart, alphaLength, left, top, w, h, out.alpha, progress);
}

TCodecResult ReadLayerSection(io::TByteReader& in, const TPsdDocument& doc, TLayerAlpha& layer, TPsdInfo& info,
                              const TProgressRec& progress) {
  int64_t end = 0;
  if (!SectionEnd(in, end)) return CodecFail(progress, TCodecStatus::Truncated, "layer and mask information");
  if (end - in.Position() >= 6) {
    const uint32_t infoLength = in.U32BE();
    const int64_t infoEnd = in.Position() + infoLength;
    if (infoLength > Room(in, end))
      return CodecFail(progress, TCodecStatus::Truncated, "layer info");
    if (infoLength >= 2) {
      const auto count = static_cast<int16_t>(in.U16BE());
      info.LayerCount = count < 0 ? -count : count;
      info.MergedAlphaDeclared = count < 0;
      if (info.LayerCount == 1)
        if (TCodecResult r = ReadSingleLayer(in, doc, infoEnd, layer, progress); !r.ok()) return r;
    }
  }
  in.SeekTo(end);
  return {};
}

TCodecResult ReadMerged(io::TByteReader& in, const TPsdDocument& doc, TIKBitmap& bitmap, TProgressRec& progress) {
  const TPsdHeader& h = doc.header;
  const int compression = in.U16BE();
  if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "no merged image");
  if (TCodecResult r = CheckCompression(compression, progress); !r.ok()) return r;
  const auto rowBytes = checked_mul<uint64_t>(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.depth));
  const auto allRows = checked_mul<uint64_t>(static_cast<uint64_t>(h.height), static_cast<uint64_t>(h.channels));
  if (!rowBytes || !allRows) return CodecFail(progress, TCodecStatus::TooLarge, "merged image");
  const auto stored = static_cast<int64_t>((*rowBytes + 7) / 8);
  std::vector<uint16_t> counts;
  if (TCodecResult r = ReadRowCounts(in, compression, static_cast<int64_t>(*allRows), stored, in.Stream().Size(),
                                     counts, progress);
      !r.ok())
    return r;
  if (!bitmap.Allocate(static_cast<int>(h.width), static_cast<int>(h.height), doc.format))
    return CodecFail(progress, TCodecStatus::OutOfMemory, "merged image");
  if (doc.format == ik8p) {
    bitmap.SetPaletteLength(256);
    for (int i = 0; i < 256; ++i) {
      const auto k = static_cast<size_t>(i);
      bitmap.SetPaletteEntry(i, TRGB{.b = doc.palette[512 + k], .g = doc.palette[256 + k], .r = doc.palette[k]});
    }
  }
  for (int c = 0; c < h.channels; ++c) {
    std::span<const uint16_t> rows;
    if (compression == compPackBits)
      rows = std::span<const uint16_t>(counts).subspan(static_cast<size_t>(c) * static_cast<size_t>(h.height),
                                                         static_cast<size_t>(h.height));
    if (TCodecResult r = DecodeRows(in, bitmap, c, h.depth, compression, rows, stored, progress); !r.ok()) return r;
    progress.Report(static_cast<int>(static_cast<double>(c + 1) / h.channels * 100));
  }
  return {};
}

// Indexed images: alpha 0 exactly where the index is the transparent one.
void ApplyTransparentIndex(TIKBitmap& bitmap, int index) {
  if (bitmap.PixelFormat() != ik8p || index < 0 || index > 255) return;
  TIKBitmap* a = bitmap.AlphaChannel();
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* src = bitmap.Scanline(y);
    uint8_t* dst = a->Scanline(y);
    for (int x = 0; x < bitmap.Width(); ++x) dst[x] = src[x] == index ? 0 : 255;
  }
}

} // namespace

TCodecResult ReadPsd(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress, TPsdInfo* info) {
  progress.Report(0);
  io::TByteReader in(stream);
  TPsdDocument doc;
  TPsdInfo scratch;
  TPsdInfo& fileInfo = info ? *info : scratch;
  if (TCodecResult r = ReadHeader(in, doc, params, progress); !r.ok()) return r;
  fileInfo.ColourMode = doc.header.mode;
  if (TCodecResult r = ReadColourModeData(in, doc, progress); !r.ok()) return r;
  if (TCodecResult r = ReadResources(in, doc, params, progress); !r.ok()) return r;
  TLayerAlpha layer;
  if (TCodecResult r = ReadLayerSection(in, doc, layer, fileInfo, progress); !r.ok()) return r;
  bitmap.RemoveAlphaChannel(false);
  if (TCodecResult r = ReadMerged(in, doc, bitmap, progress); !r.ok()) return r;
  ApplyTransparentIndex(bitmap, doc.transparentIndex);
  if (layer.present) bitmap.SetAlphaChannelFrom(&layer.alpha);
  if (bitmap.PixelFormat() != ik1g && bitmap.PixelFormat() != ik24RGB) bitmap.SetPixelFormat(ik24RGB);
  return {};
}

bool ReadPsdInfo(TStream& stream, TPsdInfo& info) {
  io::TByteReader in(stream);
  uint8_t header[kHeaderSize];
  if (!in.Bytes(header, sizeof header) || std::memcmp(header, kSignature, 4) != 0) return false;
  info.ColourMode = io::LoadBE16(header + 24);
  int64_t end = 0;
  for (int section = 0; section < 2; ++section) // colour mode data, image resources
    if (!SectionEnd(in, end) || !in.SeekTo(end)) return false;
  if (!SectionEnd(in, end)) return false;
  if (end - in.Position() >= 6) {
    in.U32BE();
    const auto count = static_cast<int16_t>(in.U16BE());
    info.LayerCount = count < 0 ? -count : count;
    info.MergedAlphaDeclared = count < 0;
  }
  return in.Good();
}

} // namespace ink
