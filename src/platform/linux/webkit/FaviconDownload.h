// A favicon fetched for a tab: downloaded in the application's process, so it is bounded
// before anything is decoded. The body may hold at most 1 MiB (a longer one is dropped as
// soon as it is seen to be longer), and the image's own header must declare a size a
// favicon can have before a single pixel is decoded: a small file that declares a huge
// image (a decompression bomb) never reaches the decoder. What passes is re-encoded as PNG.
//
// Main thread only; each download owns itself until its completion ran.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

#include "platform/BrowserHost.h"

namespace pellora {

class FaviconDownload {
public:
    static constexpr gsize kMaxBodyBytes = 1024 * 1024;
    // Each side, in pixels: icons larger than this are never shown anyway.
    static constexpr int kMaxSide = 256;

    // Answers `completion` from the main loop, once: with the image, or without one when
    // the download failed, was too large or did not decode.
    static void start(const std::string& imageUrl, ImageDownloadCompletion completion);
    // The PNG of an image file, or nothing when it is no image or declares a size above kMaxSide.
    static std::optional<BrowserImage> decode(const std::string& bytes);
};

}  // namespace pellora
