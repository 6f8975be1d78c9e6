/*
 * Holds menu title bindings and reapplies them on each language-change notification. The shared
 * instance lives in a function-local static, built on first use. replaceShared swaps in a new,
 * empty instance without carrying over the old one's bindings.
 */
#include "shell/NativeMenuLocalization.h"

#include "base/Weak.h"
#include "texts/DesktopLanguage.h"

namespace pellora {

namespace {

std::shared_ptr<NativeMenuLocalization>& sharedInstance() {
    static std::shared_ptr<NativeMenuLocalization> instance;
    return instance;
}

}  // namespace

std::shared_ptr<NativeMenuLocalization> NativeMenuLocalization::make() {
    std::shared_ptr<NativeMenuLocalization> localization(new NativeMenuLocalization());
    localization->languageObservation_ = NotificationCenter::defaultCenter().observe(
        std::string(kLanguageDidChangeNotification),
        weakClosure(localization, [](NativeMenuLocalization& self) { self.refresh(); }));
    return localization;
}

std::shared_ptr<NativeMenuLocalization> NativeMenuLocalization::shared() {
    auto& instance = sharedInstance();
    if (!instance) instance = make();
    return instance;
}

std::shared_ptr<NativeMenuLocalization> NativeMenuLocalization::replaceShared() {
    sharedInstance() = make();
    return sharedInstance();
}

void NativeMenuLocalization::bind(const std::shared_ptr<MenuItem>& item, std::function<std::string()> title) {
    // Refreshing at once gives the new item its title in the current language without waiting for
    // a language change; every other binding is retitled too.
    bindings.push_back({item, std::move(title)});
    refresh();
}

void NativeMenuLocalization::refresh() {
    // Expired bindings are dropped first, so the loop below can lock and use each remaining item
    // without a null check.
    std::erase_if(bindings, [](const Binding& binding) { return binding.item.expired(); });
    for (const auto& binding : bindings) {
        auto item = binding.item.lock();
        const std::string title = binding.title();
        item->setTitle(title);
        if (auto submenu = item->submenu()) submenu->setTitle(title);
    }
    if (didRefresh) didRefresh();
}

}  // namespace pellora
