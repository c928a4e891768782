// Publications appended to an executable: the trailer, its two magics, offsets outside the
// file, nested appends and loading through a file path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/ExeTrailer.h"
#include "platform/rtl/Endian.h"
#include "tests/app/PubTestSupport.h"

namespace {

using namespace pubtest;

// Builds an eight-byte trailer by hand, the offset and then the magic, each little-endian, so the
// cases below do not rely on the composer under test.
std::string Trailer(int32_t Offset, uint32_t Magic) {
  std::string out;
  plat::AppendLE<int32_t>(out, Offset);
  plat::AppendLE<uint32_t>(out, Magic);
  return out;
}

TEST(ExeTrailer, ComposeWritesOffsetAndMagic) {
  const std::string stub = "MZ-stub-bytes";
  const std::string out = ComposeAppendedPublication(stub, "PUB");
  // The stub "MZ-stub-bytes" is 13 bytes long, so the publication starts at offset 13 and the
  // trailer follows it directly.
  EXPECT_EQ(out, stub + "PUB" + Trailer(13, 0x3D6B222E));
  // Checks the byte order on its own: the file ends with the magic's lowest byte first.
  EXPECT_EQ(out.substr(out.size() - 4), std::string("\x2E\x22\x6B\x3D", 4));
}

TEST(ExeTrailer, ReadAcceptsBothMagicsAndRejectsBadOffsets) {
  const std::string body(100, 'x');
  // The body is 100 bytes, so the trailer occupies bytes 100 to 107. An offset of 100 means an
  // empty publication just before the trailer and is accepted, while 101 points into the trailer
  // and is refused. A file under eight bytes cannot hold a trailer at all.
  const struct {
    const char *Name;
    std::string File;
    bool Found;
    int32_t Offset;
  } cases[] = {
      {"written magic", body + Trailer(10, 0x3D6B222E), true, 10},
      {"older magic", body + Trailer(0, 0x3D6B222D), true, 0},
      {"offset at the trailer", body + Trailer(100, 0x3D6B222E), true, 100},
      {"other magic", body + Trailer(10, 0x3D6B222F), false, 0},
      {"negative offset", body + Trailer(-1, 0x3D6B222E), false, 0},
      {"offset inside the trailer", body + Trailer(101, 0x3D6B222E), false, 0},
      {"offset past the end", body + Trailer(5000, 0x3D6B222E), false, 0},
      {"shorter than a trailer", std::string("\x2E\x22\x6B\x3D", 4), false, 0},
      {"empty", "", false, 0},
      {"stub without a trailer", body, false, 0},
  };
  for (const auto &c : cases) {
    TReadOnlyMemoryStream s(c.File);
    TExeTrailer t;
    EXPECT_EQ(ReadExeTrailer(s, t), c.Found) << c.Name;
    // StartOffset is checked only for rows that are accepted; refused rows leave it unchecked.
    if (c.Found) {
      EXPECT_EQ(t.StartOffset, c.Offset) << c.Name;
    }
  }
}

TEST(ExeTrailer, LoadsTheAppendedPublicationFromAFile) {
  TScratchDir dir;
  // The literal is split after "\x7F" because the hex escape would otherwise swallow the following
  // hex letter "E". The stub is 4 header bytes followed by 500 zero bytes.
  const std::string stub = std::string("\x7F"
                                       "ELF",
                                       4) +
                           std::string(500, '\0');
  plat::WriteFileAtomically(dir.File("reader"), stub);
  plat::WriteFileAtomically(dir.File("book.fmp"), Build("all-fields.pubdesc"));
  SaveAppendedPublication(dir.File("reader"), dir.File("book.fmp"), dir.File("book"));

  struct stat st {};
  ASSERT_EQ(::stat(dir.File("book").c_str(), &st), 0);
  // The output gains the owner's execute bit, so the e-book can be run.
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  EXPECT_TRUE(HasAppendedPublication(dir.File("book")));
  // The plain reader stub and a missing file both report no appended publication.
  EXPECT_FALSE(HasAppendedPublication(dir.File("reader")));
  EXPECT_FALSE(HasAppendedPublication(dir.File("missing")));

  TPublication pub;
  ASSERT_TRUE(LoadAppendedPublication(dir.File("book"), pub, Context()));
  EXPECT_EQ(pub.Options.Title(), "Garden Notes");
  EXPECT_EQ(pub.Notes.size(), 5u);

  // Saving again from the e-book keeps the old publication inside the executable part and
  // points the new trailer at the new one.
  plat::WriteFileAtomically(dir.File("other.fmp"), Build("tree-levels.pubdesc"));
  SaveAppendedPublication(dir.File("book"), dir.File("other.fmp"), dir.File("nested"));
  TPublication nested;
  ASSERT_TRUE(LoadAppendedPublication(dir.File("nested"), nested, Context()));
  // The first note "A" comes from tree-levels.pubdesc, so the newer publication was read and not
  // the one inside the executable part.
  EXPECT_EQ(nested.Notes[0]->Data.Title, u"A");

  TPublication none;
  TLoadFailure failure = TLoadFailure::None;
  // The optional failure out-parameter reports NotPublication for an executable that carries no
  // trailer.
  EXPECT_FALSE(LoadAppendedPublication(dir.File("reader"), none, Context(), &failure));
  EXPECT_EQ(failure, TLoadFailure::NotPublication);
}

// A publication with no notes appended to an executable: the trailer is never read as a note.
TEST(ExeTrailer, EmptyPublicationLeavesTheTrailerAlone) {
  const std::string exe = ComposeAppendedPublication("stub", Build("empty.pubdesc"));
  TReadOnlyMemoryStream s(exe);
  // Position 4 is the offset the trailer records for the four-byte "stub", so loading starts at
  // the publication and must stop before the trailer.
  s.SetPosition(4);
  TPublication pub;
  ASSERT_TRUE(LoadPublication(&s, pub, Context()));
  EXPECT_TRUE(pub.Notes.empty());
}

} // namespace
