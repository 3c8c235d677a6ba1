#include "control/settings.h"

#include <gtest/gtest.h>

namespace twinscan {
namespace {

TEST(SettingsTest, MemorySettingIsAWholeNumberInRange) {
  static const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"535317", 535317},
      {"2147483647", 2147483647},
      {"0000000535", 535},
      {"000000535317", 535317},
      {"0000000000000", 0},
      {"0002147483648", std::nullopt},
      {"2147483648", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5k", std::nullopt},
      {"1e6", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseMemorySetting(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(SettingsTest, CommandLine) {
  const char* none[] = {"twinscan"};
  const char* help[] = {"twinscan", "--help"};
  const char* version[] = {"twinscan", "--version"};
  const char* other[] = {"twinscan", "-h"};
  const char* two[] = {"twinscan", "--help", "--version"};
  EXPECT_EQ(ParseCommandLine(1, none), CommandLine::kRun);
  EXPECT_EQ(ParseCommandLine(2, help), CommandLine::kHelp);
  EXPECT_EQ(ParseCommandLine(2, version), CommandLine::kVersion);
  EXPECT_EQ(ParseCommandLine(2, other), CommandLine::kUsageError);
  EXPECT_EQ(ParseCommandLine(3, two), CommandLine::kUsageError);
}

}  // namespace
}  // namespace twinscan
