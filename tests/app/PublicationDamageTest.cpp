// Damaged publications: truncation at every byte, flipped bytes and patched counts give a
// false result or a sound model, never a crash, and a failed load keeps the previous one.
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/Endian.h"
#include "tests/app/PubTestSupport.h"

namespace {

using namespace pubtest;

// A loaded model is a well-formed tree: parents come earlier and depths follow them.
void ExpectSoundTree(const TPublication &Pub) {
  for (std::size_t i = 0; i < Pub.Notes.size(); ++i) {
    const TNoteNode &n = *Pub.Notes[i];
    ASSERT_LT(n.Parent, static_cast<int32_t>(i));
    ASSERT_GE(n.Parent, -1);
    ASSERT_EQ(n.Depth, n.Parent < 0 ? 0 : Pub.Notes[static_cast<std::size_t>(n.Parent)]->Depth + 1);
  }
  ASSERT_EQ(Pub.RichTextCount + Pub.OtherCount, static_cast<int32_t>(Pub.Notes.size()));
}

// Loads Bytes over a publication already holding Previous; a failure must leave it whole.
void LoadOverPrevious(const std::string &Bytes, const std::string &Previous, const std::string &What) {
  TPublication pub;
  ASSERT_TRUE(Load(Previous, pub));
  const std::size_t before = pub.Notes.size();
  const WideString firstTitle = pub.Notes.at(0)->Data.Title;
  if (Load(Bytes, pub)) {
    ExpectSoundTree(pub);
  } else {
    ASSERT_EQ(pub.Notes.size(), before) << What;
    ASSERT_EQ(pub.Notes[0]->Data.Title, firstTitle) << What;
  }
}

class PublicationDamage : public testing::TestWithParam<TPublicationVersion> {};

TEST_P(PublicationDamage, TruncatedAtEveryByte) {
  const std::string full = Build("all-fields.pubdesc", GetParam());
  const std::string previous = Build("tree-levels.pubdesc");
  for (std::size_t n = 0; n < full.size(); ++n)
    LoadOverPrevious(full.substr(0, n), previous, "truncated at " + std::to_string(n));
}

TEST_P(PublicationDamage, FlippedBytes) {
  const std::string full = Build("all-fields.pubdesc", GetParam());
  const std::string previous = Build("tree-levels.pubdesc");
  std::mt19937 gen(20240611u);
  for (int round = 0; round < 1500; ++round) {
    std::string bytes = full;
    const int flips = 1 + static_cast<int>(gen() % 4);
    for (int i = 0; i < flips; ++i) bytes[gen() % bytes.size()] ^= static_cast<char>(1 + gen() % 255);
    LoadOverPrevious(bytes, previous, "round " + std::to_string(round));
  }
}

// Pinned rows of the sweep: a cut at the end of a note record loads the notes before it; a
// cut inside a record (here inside the last picture) fails.
TEST_P(PublicationDamage, CutsAtKnownPlaces) {
  TPublicationDescription d = Describe("all-fields.pubdesc");
  d.Pub.Version = GetParam();
  const std::string full = BuildPublication(d);
  const std::size_t total = d.Pub.Notes.size();
  ASSERT_EQ(total, 5u);
  for (std::size_t n = 0; n < total; ++n) {
    SCOPED_TRACE("notes kept " + std::to_string(n));
    TPublicationDescription part = Describe("all-fields.pubdesc");
    part.Pub.Version = GetParam();
    part.Pub.Notes.resize(n);
    part.Levels.resize(n);
    const std::string prefix = BuildPublication(part);
    ASSERT_EQ(full.compare(0, prefix.size(), prefix), 0);
    TPublication pub;
    ASSERT_TRUE(Load(prefix, pub));
    EXPECT_EQ(pub.Notes.size(), n);
    if (n > 0) EXPECT_EQ(pub.Notes[n - 1]->Data.Title, d.Pub.Notes[n - 1]->Data.Title);
  }
  const std::size_t picture = full.rfind(std::string("\x89PNG\r\n\x1a\n", 8));
  if (GetParam() == pv40) ASSERT_NE(picture, std::string::npos);
  if (picture != std::string::npos) {
    TPublication pub;
    EXPECT_FALSE(Load(full.substr(0, picture + 4), pub));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, PublicationDamage, testing::Values(pv10, pv21, pv25, pv30, pv40),
                         [](const auto &Info) { return "v" + std::to_string(static_cast<int>(Info.param)); });

// Counts and lengths patched at known places of a 4.0 publication.
TEST(PublicationDamage, PatchedCounts) {
  TPublicationDescription d = Describe("all-fields.pubdesc");
  const std::string full = BuildPublication(d);
  TPublicationDescription headerOnly = Describe("all-fields.pubdesc");
  headerOnly.Pub.Notes.clear();
  headerOnly.Levels.clear();
  const std::size_t notes = BuildPublication(headerOnly).size();
  const std::size_t optionsPresent = 23 + 129 + 4, splashCount = optionsPresent + 4 + 1056;
  const std::size_t flagCount = notes - 4 - (4 + 4 + 4 + 18);
  const std::size_t bookmarkCount = flagCount - 4 - 2 * 144;
  const std::size_t extraCount = notes + 4 + 183;

  const struct {
    const char *Name;
    std::size_t Offset;
    int32_t Value;
    bool Loads;
  } cases[] = {
      {"splash count too large", splashCount, 0x7FFFFFFF, false},
      {"splash count INT32_MIN", splashCount, INT32_MIN, false},
      {"bookmark count too large", bookmarkCount, 0x7FFFFFFF, false},
      {"flag count too large", flagCount, 0x7FFFFFFF, false},
      {"flag count negative", flagCount, -1, false},
      {"note text count too large", extraCount, 0x7FFFFFFF, false},
      {"note text count negative", extraCount, -1, false},
      {"first level negative", notes, -1, true},
      {"first level deep", notes, 5, true},
  };
  for (const auto &c : cases) {
    std::string bytes = full;
    plat::PutLE<int32_t>(bytes.data() + c.Offset, c.Value);
    TPublication pub;
    EXPECT_EQ(Load(bytes, pub), c.Loads) << c.Name;
    if (c.Loads) {
      ASSERT_EQ(pub.Notes.size(), 5u) << c.Name;
      ExpectSoundTree(pub);
    }
  }
}

// A String[n] length byte above n is taken as n.
TEST(PublicationDamage, ShortStringLengthAboveItsField) {
  std::string bytes = Build("all-fields.pubdesc");
  const std::size_t options = 23 + 129 + 4 + 4;
  bytes[options + 12] = static_cast<char>(200); // title String[80]
  TPublication pub;
  ASSERT_TRUE(Load(bytes, pub));
  EXPECT_EQ(pub.Options.Title().size(), 80u);
  EXPECT_EQ(pub.Options.Title().substr(0, 12), "Garden Notes");
}

} // namespace
