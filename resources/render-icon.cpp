// Build tool: renders one SVG to a PNG of a given square size, for the bundle's icons and
// the status item's pixmap. Runs once per output at build time; single-threaded.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render-icon SOURCE.svg SIZE OUTPUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[1], size, size, &error);
    if (pixbuf && gdk_pixbuf_save(pixbuf, argv[3], "png", &error, nullptr)) {
        g_object_unref(pixbuf);
        return 0;
    }
    std::fprintf(stderr, "render-icon: %s: %s\n", argv[1], error ? error->message : "failed");
    if (error) g_error_free(error);
    if (pixbuf) g_object_unref(pixbuf);
    return 1;
}
