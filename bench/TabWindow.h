// A toplevel 800x600 window whose content is a browser surface host, and the requests that
// open a tab across it through a controller: what the benches that drive real tabs share.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "BenchMain.h"
#include "base/Json.h"
#include "browser/PelloraBrowserNativeController.h"
#include "platform/linux/gtk/GtkBrowserSurfaceHost.h"

namespace pellora::bench {

class TabWindow {
public:
    TabWindow() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        gtk_container_add(GTK_CONTAINER(window_), host_->widget());
        gtk_widget_show_all(window_);
        iterateUntil([&] { return host_->size().height >= 600; });
    }
    ~TabWindow() { gtk_widget_destroy(window_); }
    TabWindow(const TabWindow&) = delete;
    TabWindow& operator=(const TabWindow&) = delete;

    const std::shared_ptr<GtkBrowserSurfaceHost>& host() const { return host_; }

    // Creates a tab on `url`, mounts it across the whole window, and answers its id once
    // `ready` holds for its record.
    static std::string openTab(PelloraBrowserNativeController& controller, const std::string& url,
                               const std::function<bool(const TabRecord&)>& ready) {
        Json answer;
        controller.handleRequest({{"command", "browser.createTab"}, {"args", {{"url", url}}}},
                                 [&](const Json& response) { answer = response; });
        const std::string tabId = answer["data"]["tabId"];
        controller.handleRequest({{"command", "browser.mount"},
                                  {"tabId", tabId},
                                  {"surfaceId", "s_" + tabId},
                                  {"args",
                                   {{"visible", true},
                                    {"bounds", {{"x", 0}, {"y", 0}, {"width", 800}, {"height", 600}}}}}},
                                 [](const Json&) {});
        iterateUntil([&] {
            const TabRecord* tab = controller.impl()->tab(tabId);
            return tab && tab->browser && ready(*tab);
        });
        return tabId;
    }

private:
    GtkWidget* window_ = nullptr;
    std::shared_ptr<GtkBrowserSurfaceHost> host_ = std::make_shared<GtkBrowserSurfaceHost>();
};

}  // namespace pellora::bench
