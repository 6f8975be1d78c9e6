// User defaults that hold nothing: every read is absent and every write is dropped, so texts
// fall back to the system language. For programs outside the test suites (benchmarks, fuzz
// targets) that need a store but no stored state; header-only so they need not link the
// fakes. Any thread.
#pragma once

#include "platform/UserDefaults.h"

namespace pellora {

class NullUserDefaults final : public UserDefaults {
public:
    std::optional<bool> boolForKey(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> stringForKey(const std::string&) const override { return std::nullopt; }
    std::optional<Data> dataForKey(const std::string&) const override { return std::nullopt; }
    void setBool(const std::string&, bool) override {}
    void setString(const std::string&, const std::string&) override {}
    void setData(const std::string&, const Data&) override {}
    void removeObject(const std::string&) override {}
    bool synchronize() override { return true; }
    void removePersistentDomain() override {}
};

}  // namespace pellora
