/*
 * Encodes cairo-layout pixel rows as a JPEG into a string with libjpeg, without letting libjpeg
 * end the process. encode() checks the dimensions against the buffer. run() then installs an error
 * manager that longjmps back to its setjmp, and a destination that appends 16 KiB blocks to
 * Encode::output. Everything that needs cleanup lives in Encode, which the caller owns, so an
 * error in the middle still destroys the compressor and the collected bytes through Encode's
 * destructor.
 */
#include "platform/linux/webkit/JpegImageEncoder.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace pellora {

namespace {

// libjpeg's default error handler exits the process; ours leaves the encode instead.
struct ErrorManager {
    // Must stay the first member: libjpeg's err points at base, and leaveEncode casts that pointer
    // back to the whole ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

// Replaces error_exit, which must not return, so it jumps back into run(); the setjmp there then
// returns 1.
[[noreturn]] void leaveEncode(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

// Cairo's ARGB32 is a native-endian 32-bit word: B, G, R, A in memory on little endian.
constexpr J_COLOR_SPACE kCairoColorSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Collects the encoded bytes in a string, a block at a time; everything is freed by
// destructors, also when an error leaves the encode half-way.
struct StringDestination {
    // The first member, so the dest pointer that libjpeg holds can be cast back to the whole
    // struct in of().
    jpeg_destination_mgr base{};
    std::string* output = nullptr;
    JOCTET block[16384];

    static void start(j_compress_ptr info) { reset(info); }
    // libjpeg calls this only when the block is full, so the whole block is appended whatever
    // free_in_buffer says, and the block is then reused.
    static boolean flushBlock(j_compress_ptr info) {
        auto* self = of(info);
        self->output->append(reinterpret_cast<const char*>(self->block), sizeof self->block);
        reset(info);
        return TRUE;
    }
    // Appends only the used part: with 16384 bytes and 1000 still free, 15384 bytes are added.
    static void finish(j_compress_ptr info) {
        auto* self = of(info);
        self->output->append(reinterpret_cast<const char*>(self->block), sizeof self->block - self->base.free_in_buffer);
    }
    static StringDestination* of(j_compress_ptr info) { return reinterpret_cast<StringDestination*>(info->dest); }
    static void reset(j_compress_ptr info) {
        auto* self = of(info);
        self->base.next_output_byte = self->block;
        self->base.free_in_buffer = sizeof self->block;
    }
};

// Owns everything one encode needs. Its destructor runs jpeg_destroy_compress whether run()
// finished or jumped out.
struct Encode {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    StringDestination destination;
    std::string output;
    ~Encode() { jpeg_destroy_compress(&info); }
};

// run() keeps no locals with destructors, because a longjmp back to the setjmp would skip them.
// The handler is installed before jpeg_create_compress, so errors there are caught as well.
bool run(Encode& encode, const ArgbPixels& pixels, int quality) {
    jpeg_compress_struct& info = encode.info;
    info.err = jpeg_std_error(&encode.errors.base);
    encode.errors.base.error_exit = leaveEncode;
    if (setjmp(encode.errors.escape)) return false;
    jpeg_create_compress(&info);
    encode.destination.output = &encode.output;
    encode.destination.base.init_destination = StringDestination::start;
    encode.destination.base.empty_output_buffer = StringDestination::flushBlock;
    encode.destination.base.term_destination = StringDestination::finish;
    info.dest = &encode.destination.base;
    info.image_width = static_cast<JDIMENSION>(pixels.width);
    info.image_height = static_cast<JDIMENSION>(pixels.height);
    info.input_components = 4;
    info.in_color_space = kCairoColorSpace;
    jpeg_set_defaults(&info);
    // Out-of-range qualities are clamped, so 0 becomes 1 and 150 becomes 100. TRUE forces
    // baseline-compatible tables.
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    auto* base = reinterpret_cast<JSAMPLE*>(const_cast<char*>(pixels.bytes.data()));
    while (info.next_scanline < info.image_height) {
        // Each row starts stride bytes after the previous one, so any padding beyond width*4 is
        // skipped.
        JSAMPROW row = base + static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(pixels.stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}

}  // namespace

// Rejects anything that run() would read past. For example, width 100 needs a stride of at least
// 400, and height 50 with stride 400 needs 20000 bytes.
std::optional<std::string> JpegImageEncoder::encode(const ArgbPixels& pixels, int quality) {
    if (pixels.width <= 0 || pixels.height <= 0 || pixels.stride < pixels.width * 4 ||
        pixels.bytes.size() < static_cast<std::size_t>(pixels.stride) * static_cast<std::size_t>(pixels.height))
        return std::nullopt;
    Encode encode;
    if (!run(encode, pixels, quality)) return std::nullopt;
    return std::move(encode.output);
}

}  // namespace pellora
