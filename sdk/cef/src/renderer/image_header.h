// What kind of image a resource holds and its size, read from its header before anything decodes
// it, so that a page's images are bounded before they cost memory. Pure: no Windows.
#pragma once

#include <string>

namespace cefimpl {

enum class ImageFormat { kUnknown, kPng, kJpeg, kGif, kBmp };

struct ImageHeader {
  ImageFormat format = ImageFormat::kUnknown;
  int width = 0;
  int height = 0;
};

// kUnknown when the bytes are not a PNG, JPEG, GIF or BMP image whose header gives a size.
ImageHeader ReadImageHeader(const std::string& bytes);

}  // namespace cefimpl
