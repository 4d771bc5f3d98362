#include "shell/page_background.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvel::shell {
namespace {

struct Case {
  const char* name;
  std::string html;
  std::optional<Rgb> light, dark;
};

constexpr Rgb f5{0xf5, 0xf5, 0xf7}, d16{0x16, 0x16, 0x18}, white{0xff, 0xff, 0xff};

TEST(PageBackground, ReadsTheBodysBackgroundInEachAppearance) {
  const Case cases[] = {
      {"the loading page's form",
       "<style>\r\nhtml,body{margin:0;height:100%}\r\nbody{display:flex;background:#f5f5f7;"
       "color:#1d1d1f}\r\n@media (prefers-color-scheme:dark){\r\nbody{background:#161618;"
       "color:#f2f2f5}\r\n.hint{color:#aeaeb2}\r\n}\r\n</style>",
       f5, d16},
      {"spaces, capitals and background-color",
       "<STYLE type=text/css> body { Background-Color : #F5F5F7 ; }\n"
       "@media ( prefers-color-scheme : dark ) { body { background: #161618 } }</STYLE>",
       f5, d16},
      {"no dark rule: the dark appearance keeps the light colour",
       "<style>body{background:#fff}</style>", white, white},
      {"three-digit colour in a selector list", "<style>html, body{background:#123}</style>",
       Rgb{0x11, 0x22, 0x33}, Rgb{0x11, 0x22, 0x33}},
      {"later rules win",
       "<style>body{background:#000}body{background:#fff;background:#f5f5f7}</style>", f5, f5},
      {"an unconditional rule after the dark block wins in the dark too",
       "<style>@media (prefers-color-scheme:dark){body{background:#161618}}"
       "body{background:#fff}</style>",
       white, white},
      {"other media queries do not count",
       "<style>body{background:#fff}@media print{body{background:#000}}"
       "@media (prefers-color-scheme:light){body{background:#000}}"
       "@media (max-width:10px){body{background:#000}}</style>",
       white, white},
      {"other elements and selectors do not count",
       "<style>.body{background:#000}body div{background:#000}div,p{background:#000}"
       "body{background:#fff}</style>",
       white, white},
      {"braces in comments", "<style>/* body{background:#000} } */body{background:#fff}</style>",
       white, white},
      {"two style blocks",
       "<style>body{background:#fff}</style><style>@media "
       "(prefers-color-scheme:dark){body{background:#161618}}</style>",
       white, d16},
      {"no colour that is a plain hex value",
       "<style>body{background:url(x.png);background:red;background:#12345;background:#ggg}</"
       "style>",
       std::nullopt, std::nullopt},
      {"a dark colour alone",
       "<style>@media (prefers-color-scheme:dark){body{background:#161618}}</style>", std::nullopt,
       std::nullopt},
      {"no style at all", "<body style=\"background:#fff\"></body>", std::nullopt, std::nullopt},
      {"an unterminated block", "<style>body{background:#fff", white, white},
      {"an unterminated rule", "<style>body{background:#fff}body{", white, white},
      {"a lone brace", "<style>{", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = page_background(c.html);
    ASSERT_EQ(found.has_value(), c.light.has_value());
    if (!found) continue;
    EXPECT_EQ(found->light, *c.light);
    EXPECT_EQ(found->dark, *c.dark);
  }
}

}  // namespace
}  // namespace corvel::shell
