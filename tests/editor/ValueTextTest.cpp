// ValueText: long UTF-8 texts counted, cut and converted as QString::fromUtf8 would see them whole.
#include "editor/ValueText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quorb::editor {
namespace {

// Each text repeated past the size that keeps texts as UTF-8, so both forms are exercised: one, two, three and
// four byte sequences, and a mix where a cut can fall inside any of them.
TEST(ValueText, LongUtf8ReadsAsItsConversion) {
  const std::string pieces[] = {
      "x",
      "\xC3\xA9",                                   // é
      "\xE2\x82\xAC",                               // €
      "\xF0\x9F\x98\x80",                           // a character outside the basic plane
      "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n",    // all of them
  };
  for (const std::string& piece : pieces) {
    SCOPED_TRACE(piece);
    for (const std::size_t bytes : {std::size_t{100}, ValueText::kConvertedBytes + 1000}) {
      std::string utf8;
      while (utf8.size() < bytes) utf8 += piece;
      const QString whole = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
      const ValueText text = ValueText::FromUtf8(utf8);
      EXPECT_EQ(text.Size(), whole.size());
      EXPECT_EQ(text.ToQString(), whole);
      for (const qsizetype units : {0, 1, 2, 3, 7, 2000, 2001}) {
        const QString head = text.Head(units);
        QString expected = whole.left(units);
        if (expected.size() < whole.size() && !expected.isEmpty() && expected.back().isHighSurrogate()) expected.chop(1);
        EXPECT_EQ(head, expected) << units;
      }
      // The same text in either form is equal; another text is not.
      EXPECT_EQ(text, ValueText(whole));
      EXPECT_EQ(text, ValueText::FromUtf8(std::make_shared<const std::string>(utf8)));
      EXPECT_FALSE(text == ValueText::FromUtf8(utf8 + "y"));
    }
  }
}

// A shared source is kept, not copied: the text aliases what owns the string.
TEST(ValueText, SharesItsSource) {
  auto owner = std::make_shared<std::pair<int, std::string>>(1, std::string(ValueText::kConvertedBytes * 2, 'q'));
  const ValueText text = ValueText::FromUtf8(std::shared_ptr<const std::string>(owner, &owner->second));
  EXPECT_EQ(owner.use_count(), 2);
  EXPECT_EQ(text.Size(), static_cast<qsizetype>(ValueText::kConvertedBytes * 2));
  EXPECT_EQ(text.Head(3), QStringLiteral("qqq"));
}

}  // namespace
}  // namespace quorb::editor
