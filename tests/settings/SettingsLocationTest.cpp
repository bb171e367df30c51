#include "settings/SettingsLocation.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace quillmark::settings {
namespace {

// Sets or clears one environment variable for the length of a test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

struct LocationCase {
    const char* name;
    const char* xdgConfigHome;
    const char* home;
    const char* expected;
    friend void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }
};

class Location : public testing::TestWithParam<LocationCase> {};

TEST_P(Location, IsTheUsersConfigurationFolder) {
    ScopedEnv xdg("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    ScopedEnv home("HOME", GetParam().home);
    EXPECT_EQ(userFilePath("quillmark.txt"), std::filesystem::path(GetParam().expected));
}

const LocationCase kLocations[] = {
    {"XdgConfigHome", "/x/config", "/home/u", "/x/config/quillmark.txt"},
    {"XdgConfigHomeWithSlash", "/x/config/", "/home/u", "/x/config/quillmark.txt"},
    {"HomeConfig", nullptr, "/home/u", "/home/u/.config/quillmark.txt"},
    {"EmptyXdgConfigHome", "", "/home/u", "/home/u/.config/quillmark.txt"},
    {"RelativeXdgConfigHomeIsInvalid", "config", "/home/u", "/home/u/.config/quillmark.txt"},
};

INSTANTIATE_TEST_SUITE_P(SettingsLocation, Location, testing::ValuesIn(kLocations),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillmark::settings
