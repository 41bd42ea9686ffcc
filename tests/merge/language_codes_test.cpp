#include "merge/language_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace vantrel {
namespace {

// Codes of ISO 639-2/T: the three letters of the terminology code where it differs from the
// bibliographic one (zho, not chi; deu, not ger).
TEST(Iso6392Code, FromRenditionLanguages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"en", "eng"},      {"zh", "zho"},    {"ja", "jpn"},        {"de", "deu"},
      {"fr", "fra"},      {"es", "spa"},    {"ko", "kor"},        {"pt", "por"},
      {"zh-Hans", "zho"}, {"zh-TW", "zho"}, {"pt-BR", "por"},     {"en_US", "eng"},
      {"EN", "eng"},      {" en ", "eng"},  {"eng", "eng"},       {"chi", "chi"},
      {"YUE", "yue"},     {"", "und"},      {"xx", "und"},        {"e", "und"},
      {"engl", "und"},    {"中文", "und"},  {"i-klingon", "und"},
  };
  for (const auto& [tag, code] : cases) {
    EXPECT_EQ(Iso6392Code(tag), code) << tag;
  }
}

// Every two-letter code the system's copy of ISO 639-2 (the iso-codes package) lists, with
// its terminology code ("alpha_3").
TEST(Iso6392Code, EveryIso6391CodeOfTheIsoCodesList) {
  const std::filesystem::path list = "/usr/share/iso-codes/json/iso_639-2.json";
  if (!std::filesystem::exists(list)) {
    GTEST_SKIP() << "no " << list;
  }
  std::ifstream file(list);
  std::stringstream text;
  text << file.rdbuf();
  const std::string json = text.str();
  const std::regex entry(R"re("alpha_2":\s*"([a-z]{2})",\s*"alpha_3":\s*"([a-z]{3})")re");
  int codes = 0;
  for (auto match = std::sregex_iterator(json.begin(), json.end(), entry);
       match != std::sregex_iterator(); ++match, ++codes) {
    EXPECT_EQ(Iso6392Code((*match)[1].str()), (*match)[2].str()) << (*match)[1].str();
  }
  EXPECT_GE(codes, 180);
}

}  // namespace
}  // namespace vantrel
