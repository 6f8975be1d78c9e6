// The menu bar on GTK: a GMenuModel set as the menu bar of the application's GtkApplication,
// which every application window shows; shortcuts as application accelerators with Ctrl for
// the command modifier. Each window's key presses pass the accelerators through the
// key-equivalent handler. The windows menu ends with the open windows, listed afresh each
// time it opens; choosing one brings it to the front.
// Main thread only; one per process, owned by main() (shared with the shell controller).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/MainMenu.h"
#include "platform/linux/gtk/GtkApplicationPort.h"
#include "platform/linux/gtk/GtkMenuModelMenu.h"

namespace pellora {

class GtkMainMenu final : public MainMenu, public std::enable_shared_from_this<GtkMainMenu> {
public:
    explicit GtkMainMenu(GtkApplicationPort& application);
    ~GtkMainMenu() override;
    GtkMainMenu(const GtkMainMenu&) = delete;
    GtkMainMenu& operator=(const GtkMainMenu&) = delete;

    std::shared_ptr<Menu> makeMenu(const std::string& title) override;
    void setMainMenu(std::shared_ptr<Menu> menu) override;
    std::shared_ptr<Menu> mainMenu() const override { return main_; }
    void setWindowsMenu(std::shared_ptr<Menu> menu) override;
    void setKeyEquivalentHandler(KeyEquivalentHandler handler) override { keyHandler_ = std::move(handler); }

private:
    void watchKeys(GtkWindow* window);
    void listWindows(GtkMenuModelMenu& menu);

    static void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer self);
    static gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self);
    static void onPresentWindow(GSimpleAction*, GVariant* index, gpointer self);

    GtkApplicationPort& application_;
    GtkApplication* gtkApplication_;
    GSimpleAction* presentWindow_;
    std::shared_ptr<GtkMenuModelMenu> main_;
    std::shared_ptr<GtkMenuModelMenu> windowsMenu_;
    KeyEquivalentHandler keyHandler_;
    // The windows the windows menu lists now, by position.
    std::vector<std::weak_ptr<NativeWindow>> listed_;
};

}  // namespace pellora
