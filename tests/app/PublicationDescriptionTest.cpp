// Publication descriptions: byte sources and the errors a malformed description reports.
#include <gtest/gtest.h>

#include "app/Compress_Zip.h"
#include "app/PublicationDescription.h"

namespace {

std::string NoteBody(const std::string &Source) {
  // Parses a one-note description whose body line is Source, with "." as the base folder for file:
  // sources and default scrambler settings. It returns the note's body bytes.
  const auto d = ParsePublicationDescription("[note]\nbody = " + Source + "\n", ".", TScramblerSettings{});
  return d.Pub.Notes.at(0)->Data.BodyStream->ToString();
}

TEST(PublicationDescription, ByteSources) {
  EXPECT_EQ(NoteBody("text:a\\r\\n\\t\\\\\\x41"), "a\r\n\t\\A");
  EXPECT_EQ(NoteBody("hex:00 ff 1A"), std::string("\x00\xff\x1a", 3));
  EXPECT_EQ(NoteBody("repeat:3:text:ab"), "ababab");
  // random:16:1 gives 16 bytes that are the same for the same seed and differ for another seed.
  EXPECT_EQ(NoteBody("random:16:1"), NoteBody("random:16:1"));
  EXPECT_EQ(NoteBody("random:16:1").size(), 16u);
  EXPECT_NE(NoteBody("random:16:1"), NoteBody("random:16:2"));
  // zip: compresses its inner source: "123" repeated 100 times decompresses back to 300 bytes.
  TMemoryStream zipped(NoteBody("zip:repeat:100:text:123"));
  TMemoryStream plain;
  EXPECT_TRUE(DecompressNoteStream(&zipped, plain));
  EXPECT_EQ(plain.Size(), 300);
}

TEST(PublicationDescription, ErrorsNameTheLine) {
  const struct {
    const char *Text;
    const char *Message;
  } cases[] = {
      {"version = 9.9\n", "line 1: unknown version '9.9'"},
      {"# comment\n\n[note]\nid = 12x\n", "line 4: bad number '12x'"},
      {"[note]\nbody = nothing\n", "line 2: byte source expected (file:, text:, hex:, ...)"},
      {"[note]\nbody = hex:ABC\n", "line 2: odd number of hex digits"},
      {"[note]\ncolour = 1\n", "line 2: unknown key 'colour'"},
      {"[chapter]\n", "line 1: unknown section 'chapter'"},
      {"[note]\njust text\n", "line 2: key = value expected"},
      {"[note]\nfirst-date = 2024-02-30\n", "line 2: bad date '2024-02-30'"},
      {"[note]\nbody = file:no-such-file\n", "line 2: "},
  };
  for (const auto &c : cases) {
    try {
      ParsePublicationDescription(c.Text, "/nonexistent", TScramblerSettings{});
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const EConvertError &e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.Message, 0), 0u) << e.what();
    }
  }
}

} // namespace
