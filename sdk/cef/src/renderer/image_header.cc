/*
 * Reads an image's pixel size from the first bytes of a PNG, GIF, JPEG or BMP resource without
 * decoding it. ReadImageHeader picks the format from the leading signature and reads fixed-offset
 * fields; for JPEG it walks the marker segments instead. Every result passes through Sized, which
 * turns a non-positive or oversized dimension into kUnknown.
 */
#include "src/renderer/image_header.h"

#include <cstdint>
#include <cstdlib>

namespace cefimpl {

namespace {

uint32_t Be16(const std::string& b, size_t at) {
  return (static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]);
}
uint32_t Be32(const std::string& b, size_t at) {
  return (Be16(b, at) << 16) | Be16(b, at + 2);
}
uint32_t Le16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t Le32(const std::string& b, size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}

ImageHeader Sized(ImageFormat format, int64_t width, int64_t height) {
  ImageHeader header;
  // Both sides must be positive and no larger than 0x7FFFFFF; otherwise the default kUnknown
  // header with zero size is returned.
  if (width <= 0 || height <= 0 || width > 0x7FFFFFF || height > 0x7FFFFFF)
    return header;
  header.format = format;
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  return header;
}

// The frame size of a JPEG: the first start-of-frame marker's segment.
ImageHeader JpegHeader(const std::string& b) {
  // Starts after the two-byte start marker. Each segment is 0xFF, a marker byte, then a big-endian
  // length that counts itself but not the marker.
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<uint8_t>(b[at]) != 0xFF)
      return {};
    uint8_t marker = static_cast<uint8_t>(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers carry no length field and are stepped over by two bytes.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    uint32_t length = Be16(b, at + 2);
    if (length < 2)
      return {};
    bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                        marker != 0xCC;
    if (startOfFrame) {
      if (at + 9 > b.size())
        return {};
      // In a frame segment, byte 4 is the precision, bytes 5–6 the height and bytes 7–8 the width,
      // so nine bytes from at must be present.
      return Sized(ImageFormat::kJpeg, Be16(b, at + 7), Be16(b, at + 5));
    }
    at += 2 + length;
  }
  return {};
}

}  // namespace

ImageHeader ReadImageHeader(const std::string& b) {
  if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
    return Sized(ImageFormat::kPng, Be32(b, 16), Be32(b, 20));
  if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
    return Sized(ImageFormat::kGif, Le16(b, 6), Le16(b, 8));
  if (b.size() >= 4 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8)
    return JpegHeader(b);
  if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
    // A BMP height may be negative when rows are stored top down; its magnitude is the height.
    int32_t height = static_cast<int32_t>(Le32(b, 22));
    return Sized(ImageFormat::kBmp, static_cast<int32_t>(Le32(b, 18)), std::llabs(height));
  }
  return {};
}

}  // namespace cefimpl
