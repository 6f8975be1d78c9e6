// Keeps menu items titled in the desktop language: a list of bindings from items (held
// weakly) to functions giving their current titles, applied again whenever the language
// changes. The main menu shares one instance; the status menu may keep its own.
//
// Main thread only. Owned by whoever builds the menu (the process-wide shared one by
// itself); the language observation ends with the instance.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/NotificationCenter.h"
#include "platform/MainMenu.h"

namespace pellora {

class NativeMenuLocalization final : public std::enable_shared_from_this<NativeMenuLocalization> {
public:
    struct Binding {
        std::weak_ptr<MenuItem> item;
        std::function<std::string()> title;
    };

    // A new instance, already observing language changes.
    static std::shared_ptr<NativeMenuLocalization> make();
    // The main menu's instance, created on first use.
    static std::shared_ptr<NativeMenuLocalization> shared();
    // Puts a fresh instance in place of the shared one and returns it.
    static std::shared_ptr<NativeMenuLocalization> replaceShared();

    // Appends a binding and refreshes.
    void bind(const std::shared_ptr<MenuItem>& item, std::function<std::string()> title);
    // Drops bindings whose item is gone, retitles the rest (and their submenus), then runs
    // didRefresh.
    void refresh();

    std::vector<Binding> bindings;
    std::function<void()> didRefresh;

private:
    NativeMenuLocalization() = default;

    NotificationCenter::Observation languageObservation_;
};

}  // namespace pellora
