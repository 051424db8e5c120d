#include "platform/png_encode.h"

#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

namespace marrowgate::platform {

namespace {

// A COM object let go with its owner.
template <typename T>
class Owned {
 public:
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (object_ != nullptr) object_->Release();
  }
  T** out() { return &object_; }
  T* operator->() const { return object_; }
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace

std::optional<std::string> encodePng(const RgbPicture& picture) {
  const std::size_t stride = std::size_t{picture.width} * 3;
  if (picture.width == 0 || picture.height == 0 || picture.rgb.size() != stride * picture.height) return std::nullopt;
  // The system's imaging component (WIC) encodes, in a thread of COM of its
  // own if this one has none yet.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::optional<std::string> png;
  {
    Owned<IWICImagingFactory> factory;
    Owned<IStream> stream;
    Owned<IWICBitmapEncoder> encoder;
    Owned<IWICBitmapFrameEncode> frame;
    // WIC takes blue, green and red in that order.
    std::string bgr = picture.rgb;
    for (std::size_t i = 0; i + 2 < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    bool made = SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()))) &&
                SUCCEEDED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) &&
                SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) &&
                SUCCEEDED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) &&
                SUCCEEDED(encoder->CreateNewFrame(frame.out(), nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
                SUCCEEDED(frame->SetSize(picture.width, picture.height)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
                format == GUID_WICPixelFormat24bppBGR &&
                SUCCEEDED(frame->WritePixels(picture.height, static_cast<UINT>(stride), static_cast<UINT>(bgr.size()),
                                             reinterpret_cast<BYTE*>(bgr.data()))) &&
                SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    HGLOBAL memory = nullptr;
    if (made && SUCCEEDED(::GetHGlobalFromStream(stream.get(), &memory))) {
      STATSTG status{};
      if (SUCCEEDED(stream->Stat(&status, STATFLAG_NONAME))) {
        const void* bytes = ::GlobalLock(memory);
        if (bytes != nullptr) {
          png.emplace(static_cast<const char*>(bytes), static_cast<std::size_t>(status.cbSize.QuadPart));
          ::GlobalUnlock(memory);
        }
      }
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return png;
}

}  // namespace marrowgate::platform
