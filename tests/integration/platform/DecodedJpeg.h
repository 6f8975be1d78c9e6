// Screenshots as tests read them: a base64 JPEG decoded to RGB pixels with libjpeg, and the
// pixel at a point or at a fraction of the image, as an agent's click at a point names it.
#pragma once

#include <glib.h>
#include <jpeglib.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pellora::testing {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    std::array<int, 3> at(int x, int y) const {
        const unsigned char* pixel =
            &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
        return {pixel[0], pixel[1], pixel[2]};
    }
    std::array<int, 3> atFraction(double x, double y) const {
        return at(static_cast<int>(x * (width - 1)), static_cast<int>(y * (height - 1)));
    }
};

// Absent unless `base64` holds a JPEG.
inline std::optional<DecodedImage> decodeJpegBase64(const std::string& base64) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(base64.c_str(), &size);
    if (!bytes || size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        g_free(bytes);
        return std::nullopt;
    }
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    DecodedImage image{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.rgb[static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(image.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    g_free(bytes);
    return image;
}

}  // namespace pellora::testing
