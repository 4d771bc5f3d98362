#include "shell/wx/first_paint/png_pixels_msw.h"

#include <wincodec.h>

#include <cstdint>

#include "shell/wx/edge_msw.h"

namespace corvel::shell::wx {
namespace {

// As large as a kept picture can be: the pixels of a larger one are not
// worth their memory.
constexpr UINT largest_side = 8192;

}  // namespace

std::optional<KeptPicture> pixels_of_png(IStream* png) {
  if (!png || FAILED(png->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr))) return std::nullopt;
  Released<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(&factory.p))))
    return std::nullopt;
  Released<IWICBitmapDecoder> decoder;
  if (FAILED(factory.p->CreateDecoderFromStream(png, &GUID_ContainerFormatPng,
                                                WICDecodeMetadataCacheOnDemand, &decoder.p)))
    return std::nullopt;
  Released<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder.p->GetFrame(0, &frame.p))) return std::nullopt;
  // 0xAARRGGBB words in this machine's order are BGRA bytes.
  Released<IWICFormatConverter> converter;
  if (FAILED(factory.p->CreateFormatConverter(&converter.p)) ||
      FAILED(converter.p->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                     nullptr, 0, WICBitmapPaletteTypeCustom)))
    return std::nullopt;
  UINT width = 0, height = 0;
  if (FAILED(converter.p->GetSize(&width, &height)) || width == 0 || height == 0 ||
      width > largest_side || height > largest_side)
    return std::nullopt;
  KeptPicture picture;
  picture.key.width = width;
  picture.key.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * height);
  const UINT stride = width * 4;
  if (FAILED(converter.p->CopyPixels(nullptr, stride, stride * height,
                                     reinterpret_cast<BYTE*>(picture.pixels.data()))))
    return std::nullopt;
  for (auto& pixel : picture.pixels) pixel |= 0xff000000u;
  return picture;
}

}  // namespace corvel::shell::wx
