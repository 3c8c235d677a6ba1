// The final screen as text in the charset that TWINSCAN_CHARSET names, and
// in UTF-8 whatever the locale says; a charset the setting cannot name
// ends the run before anything is drawn.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/e2e_support.h"

namespace twinscan::e2e {
namespace {

std::string Repeat(const std::string& glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += glyph;
  return out;
}

// The line of the final screen, without its "\n"; "<no line>" past its end.
std::string Line(const std::string& out, int number) {
  std::size_t at = 0;
  for (int i = 1; i < number; ++i) {
    at = out.find('\n', at);
    if (at == std::string::npos) return "<no line>";
    ++at;
  }
  return out.substr(at, out.find('\n', at) - at);
}

TEST(CharsetTest, TheFinalScreenInTheCharsetTheSettingNames) {
  // The 9 characters from column 40 - 9 / 2 = 36 on, on a frame 79 wide.
  const std::string margin(34, ' ');
  static const struct {
    const char* setting;  // TWINSCAN_CHARSET, null: unset
    const char* locale;   // LC_ALL, null: unset
    std::string top;      // the frame's top line
    std::string side;     // its left side
    std::string name;     // the BBS name "Caf\x82 Owls"
  } cases[] = {
      {nullptr, nullptr, "\u2554" + Repeat("\u2550", 77) + "\u2557", "\u2551", "Caf\u00E9 Owls"},
      {nullptr, "C", "\u2554" + Repeat("\u2550", 77) + "\u2557", "\u2551", "Caf\u00E9 Owls"},
      {"", "C", "\u2554" + Repeat("\u2550", 77) + "\u2557", "\u2551", "Caf\u00E9 Owls"},
      {"utf-8", "C", "\u2554" + Repeat("\u2550", 77) + "\u2557", "\u2551", "Caf\u00E9 Owls"},
      {"UTF-8", "C", "\u2554" + Repeat("\u2550", 77) + "\u2557", "\u2551", "Caf\u00E9 Owls"},
      {"ascii", "C.UTF-8", "+" + std::string(77, '=') + "+", "|", "Caf? Owls"},
      {"ASCII", nullptr, "+" + std::string(77, '=') + "+", "|", "Caf? Owls"},
      {"cp437", nullptr, "\xC9" + std::string(77, '\xCD') + "\xBB", "\xBA", "Caf\x82 Owls"},
  };
  std::optional<std::string> report;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + ", LC_ALL " +
                 (c.locale ? c.locale : "(unset)"));
    Bbs bbs;
    MakewildPlan setup = SetupFile(4);
    setup.bbs_name = "Caf\x82 Owls";
    bbs.WriteMakewild(setup);
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    if (c.setting) bbs.Setenv("TWINSCAN_CHARSET", c.setting);
    if (c.locale) bbs.Setenv("LC_ALL", c.locale);
    const ProcessResult r = bbs.Run("5 ");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Line(r.out, 1), c.top);
    EXPECT_EQ(Line(r.out, 2).substr(0, c.side.size()), c.side);
    std::string name_row = c.side;
    name_row.append(margin).append(c.name).append(margin).append(c.side);
    EXPECT_EQ(Line(r.out, 8), name_row);
    EXPECT_EQ(Line(r.out, 25), "");
    // The report is the BBS's own bytes, whatever the screen's charset.
    if (!report) report = bbs.Report();
    EXPECT_EQ(bbs.Report(), *report);
    EXPECT_NE(report->find("Caf\x82 Owls"), std::string::npos);
  }
}

TEST(CharsetTest, ACharsetTheSettingCannotNameEndsBeforeAnythingIsDrawn) {
  for (const char* value : {"latin1", "utf8", " ascii", "UTF-16", "cp850"}) {
    SCOPED_TRACE(value);
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    bbs.Setenv("TWINSCAN_CHARSET", value);
    const ProcessResult r = bbs.Run("5 ");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err,
              std::string("twinscan: TWINSCAN_CHARSET must be utf-8, cp437 or ascii, not \"") +
                  value + "\"\n");
    EXPECT_EQ(r.out, "") << "nothing drawn";
    EXPECT_FALSE(bbs.HasReport());
  }
}

}  // namespace
}  // namespace twinscan::e2e
