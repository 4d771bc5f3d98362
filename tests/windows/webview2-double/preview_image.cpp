#include "preview_image.h"

#include <wincodec.h>

#include <vector>

#include "com_ref.h"

namespace corvel::webview2_double {

HRESULT write_preview(IStream* stream, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format,
                      const Shown& shown) {
  if (shown.width <= 0 || shown.height <= 0) return E_INVALIDARG;
  const GUID& container = format == COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_JPEG
                              ? GUID_ContainerFormatJpeg
                              : GUID_ContainerFormatPng;
  IWICImagingFactory* made = nullptr;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IWICImagingFactory, reinterpret_cast<void**>(&made));
  if (FAILED(result)) return result;
  auto factory = Ref<IWICImagingFactory>::adopt(made);
  IWICBitmapEncoder* encoder_made = nullptr;
  if (FAILED(result = factory->CreateEncoder(container, nullptr, &encoder_made))) return result;
  auto encoder = Ref<IWICBitmapEncoder>::adopt(encoder_made);
  if (FAILED(result = encoder->Initialize(stream, WICBitmapEncoderNoCache))) return result;
  IWICBitmapFrameEncode* frame_made = nullptr;
  if (FAILED(result = encoder->CreateNewFrame(&frame_made, nullptr))) return result;
  auto frame = Ref<IWICBitmapFrameEncode>::adopt(frame_made);
  WICPixelFormatGUID pixel_format = GUID_WICPixelFormat24bppBGR;
  if (FAILED(result = frame->Initialize(nullptr)) ||
      FAILED(result = frame->SetSize(shown.width, shown.height)) ||
      FAILED(result = frame->SetPixelFormat(&pixel_format)))
    return result;
  if (pixel_format != GUID_WICPixelFormat24bppBGR) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  const UINT stride = (static_cast<UINT>(shown.width) * 3 + 3) & ~3u;
  std::vector<BYTE> row(stride);
  for (int x = 0; x < shown.width; ++x) {
    row[x * 3] = GetBValue(shown.colour);
    row[x * 3 + 1] = GetGValue(shown.colour);
    row[x * 3 + 2] = GetRValue(shown.colour);
  }
  for (int y = 0; y < shown.height; ++y)
    if (FAILED(result = frame->WritePixels(1, stride, stride, row.data()))) return result;
  if (FAILED(result = frame->Commit())) return result;
  return encoder->Commit();
}

}  // namespace corvel::webview2_double
