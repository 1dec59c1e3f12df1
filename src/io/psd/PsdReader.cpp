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

struct TChannelEntry {
  int16_t id = 0;
  uint32_t length = 0;
};

// One layer record as the file holds it.
struct TLayerRecord {
  int64_t top = 0, left = 0, bottom = 0, right = 0;
  std::vector<TChannelEntry> entries;
  bool hasMask = false;
  int64_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
  TPsdBlendKey key = kPsdBlendNormal;
  uint8_t opacity = 255, clipping = 0, flags = 0;
  std::string name;
};

// The smallest record: rectangle, channel count, blend signature and key, opacity, clipping,
// flags, filler and the extra data length.
constexpr uint64_t kLeastRecordBytes = 16 + 2 + 4 + 4 + 4 + 4;

int64_t SignedBE32(io::TByteReader& in) { return static_cast<int32_t>(in.U32BE()); }

// The extra data of a record: the mask rectangle, the blending ranges (skipped) and the
// name; additional layer information after them is skipped with the rest.
void ReadExtraData(io::TByteReader& in, int64_t end, TLayerRecord& r) {
  const uint32_t maskLength = in.U32BE();
  if (!in.Good() || maskLength > Room(in, end)) return;
  const int64_t maskEnd = in.Position() + maskLength;
  if (maskLength >= 18) {
    r.maskTop = SignedBE32(in), r.maskLeft = SignedBE32(in);
    r.maskBottom = SignedBE32(in), r.maskRight = SignedBE32(in);
    r.hasMask = in.Good();
  }
  in.SeekTo(maskEnd);
  const uint32_t rangesLength = in.U32BE();
  if (!in.Good() || rangesLength > Room(in, end)) return;
  in.Skip(rangesLength);
  const uint8_t nameLength = in.U8();
  if (!in.Good() || nameLength > Room(in, end)) return;
  r.name.resize(nameLength);
  in.Bytes(r.name.data(), nameLength);
  r.name.resize(std::strlen(r.name.c_str())); // up to the first zero byte
}

TCodecResult ReadLayerRecord(io::TByteReader& in, int64_t infoEnd, TLayerRecord& r, const TProgressRec& progress) {
  r.top = SignedBE32(in), r.left = SignedBE32(in), r.bottom = SignedBE32(in), r.right = SignedBE32(in);
  const int channelCount = in.U16BE();
  if (!in.Good() || static_cast<uint64_t>(channelCount) * 6 > Room(in, infoEnd))
    return CodecFail(progress, TCodecStatus::Truncated, "layer record");
  r.entries.resize(static_cast<size_t>(channelCount));
  for (TChannelEntry& e : r.entries) {
    e.id = static_cast<int16_t>(in.U16BE());
    e.length = in.U32BE();
  }
  char sig[4];
  in.Bytes(sig, 4);
  in.Bytes(r.key.data(), 4);
  r.opacity = in.U8();
  r.clipping = in.U8();
  r.flags = in.U8();
  in.Skip(1); // filler
  const uint32_t extra = in.U32BE();
  if (!in.Good() || std::memcmp(sig, kResourceSignature, 4) != 0 || extra > Room(in, infoEnd))
    return CodecFail(progress, TCodecStatus::CorruptData, "layer record");
  const int64_t end = in.Position() + extra;
  ReadExtraData(in, end, r);
  in.SeekTo(end);
  return {};
}

// Layer channels may be deflate coded (ImageMagick writes them so): one zlib stream holding
// every row, with code 3 each row's samples stored as differences from the sample before.
TCodecResult DecodeZipChannel(io::TByteReader& in, TIKBitmap& layer, int channel, int depth, int compression,
                              int64_t length, int64_t rowBytes, const TProgressRec& progress) {
  const auto h = static_cast<size_t>(layer.Height());
  std::vector<uint8_t> coded(static_cast<size_t>(std::max<int64_t>(length, 0)));
  std::vector<uint8_t> plane(h * static_cast<size_t>(rowBytes));
  if (!in.Bytes(coded.data(), coded.size())) return CodecFail(progress, TCodecStatus::Truncated, "deflated channel");
  if (!io::InflateExactly(coded, plane))
    return CodecFail(progress, TCodecStatus::CorruptData, "the deflated channel does not fill its rows");
  const TChannelSlot slot = SlotOf(layer.PixelFormat(), channel);
  if (slot.kind == TChannelSlot::Ignored) return {};
  for (size_t y = 0; y < h; ++y) {
    uint8_t* row = plane.data() + y * static_cast<size_t>(rowBytes);
    if (compression == compZipPredicted && depth == 8)
      for (int64_t x = 1; x < rowBytes; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - 1]);
    if (compression == compZipPredicted && depth == 16)
      for (int64_t x = 2; x + 1 < rowBytes; x += 2)
        io::StoreBE16(row + x, static_cast<uint16_t>(io::LoadBE16(row + x) + io::LoadBE16(row + x - 2)));
    PlaceRow(layer, slot, depth, static_cast<int>(y), row);
  }
  return {};
}

// Deflate packs at most about 1032 bytes into one.
constexpr uint64_t kMaxInflateRatio = 1032;

// Whether a channel of length bytes at start can describe a w x h rectangle, checked before
// its buffer is allocated so that a few bytes cannot ask for a huge one.
TCodecResult CheckChannelFits(io::TByteReader& in, int depth, int64_t start, int64_t length, int64_t w, int64_t h,
                              const TProgressRec& progress) {
  in.SeekTo(start);
  const int compression = in.U16BE();
  if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "layer channel");
  if (compression != compZip && compression != compZipPredicted)
    if (TCodecResult r = CheckCompression(compression, progress); !r.ok()) return r;
  const uint64_t rowBytes = RowBytes(static_cast<uint64_t>(w), static_cast<unsigned>(depth));
  const auto rows = static_cast<uint64_t>(h), data = static_cast<uint64_t>(length - 2);
  uint64_t least = 0;
  if (compression == compRaw) least = rows * rowBytes;
  else if (compression == compPackBits) least = rows * (2 + 2 * ((rowBytes + 127) / 128));
  else least = rows * rowBytes / kMaxInflateRatio;
  if (least > data) return CodecFail(progress, TCodecStatus::TooLarge, "a layer larger than its data can fill");
  return {};
}

// Decodes one channel of length bytes at start into buffer (allocated at the channel's
// rectangle). channel is the slot in the buffer: 0, 1, ... or kChannelAlpha.
TCodecResult DecodeLayerChannel(io::TByteReader& in, int depth, int64_t start, int64_t length, int channel,
                                TIKBitmap& buffer, const TProgressRec& progress) {
  in.SeekTo(start);
  const int compression = in.U16BE();
  if (!in.Good()) return CodecFail(progress, TCodecStatus::Truncated, "layer channel");
  const int64_t rowBytes =
      static_cast<int64_t>(RowBytes(static_cast<uint64_t>(buffer.Width()), static_cast<unsigned>(depth)));
  if (channel == kChannelAlpha) buffer.AlphaChannel();
  if (compression == compZip || compression == compZipPredicted)
    return DecodeZipChannel(in, buffer, channel, depth, compression, length - 2, rowBytes, progress);
  if (TCodecResult r = CheckCompression(compression, progress); !r.ok()) return r;
  std::vector<uint16_t> counts;
  if (TCodecResult r = ReadRowCounts(in, compression, buffer.Height(), rowBytes, start + length, counts, progress);
      !r.ok())
    return r;
  return DecodeRows(in, buffer, channel, depth, compression, counts, rowBytes, progress);
}

// Reads the layer section's records and channels into loaded layers. With alphaOnly only the
// transparency channels are decoded (a single-layer file read for the merged image's alpha).
class TLayerSectionReader {
public:
  TLayerSectionReader(io::TByteReader& in, const TPsdDocument& doc, const TProgressRec& progress)
      : m_in(in), m_doc(doc), m_progress(progress), m_pixelsLeft(MaxImagePixels()) {}

  TCodecResult Read(int count, int64_t infoEnd, bool alphaOnly, std::vector<TPsdLoadedLayer>& out) {
    if (static_cast<uint64_t>(count) * kLeastRecordBytes > Room(m_in, infoEnd))
      return CodecFail(m_progress, TCodecStatus::Truncated, "more layers than their section holds");
    std::vector<TLayerRecord> records(static_cast<size_t>(count));
    for (TLayerRecord& r : records)
      if (TCodecResult res = ReadLayerRecord(m_in, infoEnd, r, m_progress); !res.ok()) return res;
    int64_t at = m_in.Position();
    for (const TLayerRecord& r : records) {
      uint64_t total = 0;
      for (const TChannelEntry& e : r.entries) total += e.length;
      if (total > Room(m_in, infoEnd) || static_cast<int64_t>(total) > infoEnd - at)
        return CodecFail(m_progress, TCodecStatus::Truncated, "layer channel data runs past its section");
      if (TCodecResult res = ReadLayer(r, at, alphaOnly, out); !res.ok()) return res;
      at += static_cast<int64_t>(total);
    }
    return {};
  }

private:
  // A buffer of the rectangle's size, within what is left of the pixel budget.
  TCodecResult NewBuffer(int64_t w, int64_t h, TIKPixelFormat format, std::unique_ptr<TIKBitmap>& buffer) {
    if (TCodecResult size = CheckImageSize(w, h); !size.ok()) return CodecFail(m_progress, size.Status, size.Detail);
    if (w * h > m_pixelsLeft) return CodecFail(m_progress, TCodecStatus::TooLarge, "the layers exceed the pixel cap");
    m_pixelsLeft -= w * h;
    buffer = std::make_unique<TIKBitmap>();
    if (!buffer->Allocate(static_cast<int>(w), static_cast<int>(h), format))
      return CodecFail(m_progress, TCodecStatus::OutOfMemory, "layer buffer");
    buffer->Fill(0);
    if (format == ik8p) {
      buffer->SetPaletteLength(256);
      for (size_t i = 0; i < 256; ++i)
        buffer->SetPaletteEntry(static_cast<int>(i), TRGB{.b = m_doc.palette[512 + i], .g = m_doc.palette[256 + i],
                                                          .r = m_doc.palette[i]});
    }
    return {};
  }

  TCodecResult ReadLayer(const TLayerRecord& r, int64_t at, bool alphaOnly, std::vector<TPsdLoadedLayer>& out) {
    TPsdLoadedLayer layer;
    layer.PosX = static_cast<int>(std::clamp<int64_t>(r.left, INT32_MIN / 2, INT32_MAX / 2));
    layer.PosY = static_cast<int>(std::clamp<int64_t>(r.top, INT32_MIN / 2, INT32_MAX / 2));
    layer.Opacity = r.opacity;
    layer.Visible = (r.flags & 2) == 0;
    layer.Clipping = r.clipping;
    layer.Name = r.name;
    layer.BlendKey = r.key;
    TPsdLoadedLayer mask;
    mask.IsMask = true;
    mask.Visible = false;
    mask.PosX = static_cast<int>(std::clamp<int64_t>(r.maskLeft, INT32_MIN / 2, INT32_MAX / 2));
    mask.PosY = static_cast<int>(std::clamp<int64_t>(r.maskTop, INT32_MIN / 2, INT32_MAX / 2));
    const int64_t w = r.right - r.left, h = r.bottom - r.top;
    if (alphaOnly && (w <= 0 || h <= 0)) return {}; // an empty layer adds no transparency
    const int64_t mw = r.maskRight - r.maskLeft, mh = r.maskBottom - r.maskTop;
    const int depth = m_doc.header.depth;
    for (const TChannelEntry& e : r.entries) {
      const int64_t start = at;
      at += e.length;
      if (e.length < 2) continue; // no data: nothing but perhaps a compression code
      if (e.id == kChannelUserMask) {
        // Masks are one 8-bit grey plane; bitmap-mode documents have none we could place.
        if (alphaOnly || !r.hasMask || mw <= 0 || mh <= 0 || depth == 1 || mask.Bitmap) continue;
        if (TCodecResult res = CheckImageSize(mw, mh); !res.ok()) return CodecFail(m_progress, res.Status, res.Detail);
        if (TCodecResult res = CheckChannelFits(m_in, depth, start, e.length, mw, mh, m_progress); !res.ok())
          return res;
        if (TCodecResult res = NewBuffer(mw, mh, ik8g, mask.Bitmap); !res.ok()) return res;
        if (TCodecResult res = DecodeLayerChannel(m_in, depth, start, e.length, 0, *mask.Bitmap, m_progress); !res.ok())
          return res;
        continue;
      }
      if (w <= 0 || h <= 0 || e.id < kChannelAlpha) continue;
      if (TCodecResult res = CheckImageSize(w, h); !res.ok()) return CodecFail(m_progress, res.Status, res.Detail);
      if (TCodecResult res = CheckChannelFits(m_in, depth, start, e.length, w, h, m_progress); !res.ok()) return res;
      if (!layer.Bitmap)
        if (TCodecResult res = NewBuffer(w, h, m_doc.format, layer.Bitmap); !res.ok()) return res;
      if ((alphaOnly && e.id != kChannelAlpha) || SlotOf(m_doc.format, e.id).kind == TChannelSlot::Ignored) continue;
      if (TCodecResult res = DecodeLayerChannel(m_in, depth, start, e.length, e.id, *layer.Bitmap, m_progress);
          !res.ok())
        return res;
    }
    if (!layer.Bitmap) {
      // A layer without pixel data (an empty one, or a group marker): one transparent pixel,
      // which is never drawn.
      if (TCodecResult res = NewBuffer(1, 1, m_doc.format, layer.Bitmap); !res.ok()) return res;
      if (layer.Bitmap->PixelFormat() != ik1g) layer.Bitmap->AlphaChannel()->Fill(0);
    }
    if (!alphaOnly && layer.Bitmap->PixelFormat() != ik1g && layer.Bitmap->PixelFormat() != ik24RGB)
      layer.Bitmap->SetPixelFormat(ik24RGB);
    out.push_back(std::move(layer));
    if (mask.Bitmap) out.push_back(std::move(mask));
    return {};
  }

  io::TByteReader& m_in;
  const TPsdDocument& m_doc;
  const TProgressRec& m_progress;
  int64_t m_pixelsLeft;
};

// The transparency of the one layer of a single-layer file at its place on a canvas of
// width x height, 0 around it; inside it the layer's alpha, 255 when it has none.
void PlaceLayerAlpha(const TPsdLoadedLayer& layer, TIKBitmap& canvasAlpha) {
  const TIKBitmap& b = *layer.Bitmap;
  const TIKBitmap* a = b.AlphaChannelIfAny();
  const int64_t w = b.Width(), h = b.Height();
  for (int y = 0; y < canvasAlpha.Height(); ++y) {
    uint8_t* dst = canvasAlpha.Scanline(y);
    const int64_t ly = y - layer.PosY;
    for (int x = 0; x < canvasAlpha.Width(); ++x) {
      const int64_t lx = x - layer.PosX;
      const bool inside = ly >= 0 && ly < h && lx >= 0 && lx < w;
      dst[x] = !inside ? 0 : a ? a->Scanline(static_cast<int>(ly))[lx] : 255;
    }
  }
}

// The layer and mask information. With a layer list every layer is read into it; without
// one only a single-layer file's layer is read, for its transparency (in layer).
TCodecResult ReadLayerSection(io::TByteReader& in, const TPsdDocument& doc, std::vector<TPsdLoadedLayer>* list,
                              std::vector<TPsdLoadedLayer>& single, TPsdInfo& info, const TProgressRec& progress) {
  int64_t end = 0;
  if (!SectionEnd(in, end)) return CodecFail(progress, TCodecStatus::Truncated, "layer and mask information");
  if (end - in.Position() >= 6) {
    const uint32_t infoLength = in.U32BE();
    const int64_t infoEnd = in.Position() + infoLength;
    if (infoLength > Room(in, end)) return CodecFail(progress, TCodecStatus::Truncated, "layer info");
    if (infoLength >= 2) {
      const auto count = static_cast<int16_t>(in.U16BE());
      info.LayerCount = count < 0 ? -count : count;
      info.MergedAlphaDeclared = count < 0;
      TLayerSectionReader reader(in, doc, progress);
      if (list && info.LayerCount > 0) {
        if (TCodecResult r = reader.Read(info.LayerCount, infoEnd, false, *list); !r.ok()) return r;
      } else if (info.LayerCount == 1) {
        if (TCodecResult r = reader.Read(1, infoEnd, true, single); !r.ok()) return r;
      }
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

TCodecResult ReadPsd(TStream& stream, TIKBitmap& bitmap, TIOParams& params, TProgressRec& progress, TPsdInfo* info,
                     std::vector<TPsdLoadedLayer>* layers) {
  progress.Report(0);
  io::TByteReader in(stream);
  TPsdDocument doc;
  TPsdInfo scratch;
  TPsdInfo& fileInfo = info ? *info : scratch;
  if (TCodecResult r = ReadHeader(in, doc, params, progress); !r.ok()) return r;
  fileInfo.ColourMode = doc.header.mode;
  if (TCodecResult r = ReadColourModeData(in, doc, progress); !r.ok()) return r;
  if (TCodecResult r = ReadResources(in, doc, params, progress); !r.ok()) return r;
  std::vector<TPsdLoadedLayer> single;
  if (TCodecResult r = ReadLayerSection(in, doc, layers, single, fileInfo, progress); !r.ok()) return r;
  bitmap.RemoveAlphaChannel(false);
  if (TCodecResult r = ReadMerged(in, doc, bitmap, progress); !r.ok()) return r;
  ApplyTransparentIndex(bitmap, doc.transparentIndex);
  // A single layer gives the merged image its transparency (an empty layer gives none).
  if (single.size() == 1 && !params.GetThumbnail) {
    TIKBitmap alpha;
    if (!alpha.Allocate(bitmap.Width(), bitmap.Height(), ik8g))
      return CodecFail(progress, TCodecStatus::OutOfMemory, "layer transparency");
    PlaceLayerAlpha(single[0], alpha);
    bitmap.SetAlphaChannelFrom(&alpha);
  }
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
