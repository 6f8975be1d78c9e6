// Prints a tab without nesting the main loop. WebKit's own print dialog runs modally, so
// the Engine page, the bridge and every timer would wait until the person closed it. The
// GTK print dialog is shown instead like any other window, and the page is printed with
// what the person chose once they confirm. Main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace pellora {

class WebKitPrintDialog {
public:
    // Shows the dialog over the view's window and returns at once. A view that is gone by
    // the time the person confirms prints nothing.
    static void show(WebKitWebView* webView);
};

}  // namespace pellora
