// Encodes 32-bit native-endian ARGB pixels (cairo's image format, alpha ignored) as a
// baseline JPEG with libjpeg-turbo. Pure; any thread, so screenshots are encoded off the
// main thread.
#pragma once

#include <optional>
#include <string>

namespace pellora {

struct ArgbPixels {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row
    std::string bytes;
};

class JpegImageEncoder {
public:
    // `quality` is clamped to 1...100. Absent when the image is empty or libjpeg refuses it.
    static std::optional<std::string> encode(const ArgbPixels& pixels, int quality);
};

}  // namespace pellora
