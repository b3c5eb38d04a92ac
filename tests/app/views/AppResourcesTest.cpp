// The palette, accent ramp, brushes and scroll-bar values by key, and the lookup order of merged dictionaries.
#include "app/views/AppPalette.h"
#include "app/views/AppResources.h"

#include <gtest/gtest.h>

#include <QHash>

namespace quorb::views {
namespace {

// Checks the values the views look up by key, and which source wins when several know the same
// key. Rows of this type pair a key with its expected colour, written as alpha, red, green and
// blue: 0xFF4263FF is opaque with red 0x42, green 0x63 and blue 0xFF, while 0x00FFFFFF is fully
// transparent. Colours are read through an AppResources object, brushes also through a shared
// table, and the dark palette is compared with the same colours.
struct KeyColour {
  const char* key;
  QRgb colour;
};

TEST(AppResources, ColourKeysHoldTheirValues) {
  // Some scroll-bar keys end in "Brush" but still hold plain colours, so they belong in this table
  // and not in the one for brushes.
  const KeyColour cases[] = {
      {"QuorbBackgroundColor", 0xFF080A10},       {"QuorbSurfaceColor", 0xFF0D1018},
      {"QuorbSurfaceRaisedColor", 0xFF131824},    {"QuorbBorderColor", 0xFF242B3A},
      {"QuorbAccentColor", 0xFF4263FF},           {"QuorbTextColor", 0xFFE6E9F2},
      {"QuorbMutedTextColor", 0xFF7E879B},        {"SystemAccentColor", 0xFF4263FF},
      {"SystemAccentColorLight1", 0xFF5572FF},    {"SystemAccentColorLight2", 0xFF728AFF},
      {"SystemAccentColorLight3", 0xFF96A6FF},    {"SystemAccentColorDark1", 0xFF3553E8},
      {"SystemAccentColorDark2", 0xFF2945CD},     {"SystemAccentColorDark3", 0xFF2038AD},
      {"ScrollBarBackground", 0x00FFFFFF},        {"ScrollBarBorderBrush", 0x00FFFFFF},
      {"ScrollBarTrackFill", 0x00FFFFFF},         {"ScrollBarTrackStroke", 0x00FFFFFF},
      {"ScrollBarPanningThumbBackground", 0xFF3A4357}, {"ScrollBarThumbFillPointerOver", 0xFF56617A},
      {"ScrollBarThumbFillPressed", 0xFF4263FF},  {"ScrollBarButtonBackground", 0x00FFFFFF},
      {"ScrollBarButtonBorderBrush", 0x00FFFFFF}, {"ScrollBarButtonArrowForeground", 0x00FFFFFF},
  };
  const AppResources resources;
  for (const auto& c : cases) {
    const QVariant value = resources.Find(QString::fromLatin1(c.key));
    // The type is checked first because QVariant converts between types: a colour name stored as
    // text would also come back as a QColor.
    ASSERT_EQ(value.typeId(), QMetaType::QColor) << c.key;
    // rgba() keeps the alpha. With rgb() the transparent entries would read as opaque white.
    EXPECT_EQ(value.value<QColor>().rgba(), c.colour) << c.key;
  }
  EXPECT_EQ(resources.Find("ScrollBarSize").toInt(), 7);
}

TEST(AppResources, BrushesAreSolidSharedAndFollowThePalette) {
  const KeyColour cases[] = {
      {"QuorbBackgroundBrush", 0xFF080A10},         {"QuorbSurfaceBrush", 0xFF0D1018},
      {"QuorbSurfaceRaisedBrush", 0xFF131824},      {"QuorbBorderBrush", 0xFF242B3A},
      {"QuorbAccentBrush", 0xFF4263FF},             {"QuorbIncomingConnectionBrush", 0xFF2DD4BF},
      {"QuorbOutgoingConnectionBrush", 0xFFFB923C}, {"QuorbTextBrush", 0xFFE6E9F2},
      {"QuorbMutedTextBrush", 0xFF7E879B},          {"HoverBrush", 0xFF1A2130},
  };
  for (const auto& c : cases) {
    const QBrush* brush = AppResources::SharedBrush(QString::fromLatin1(c.key));
    ASSERT_NE(brush, nullptr) << c.key;
    EXPECT_EQ(brush->style(), Qt::SolidPattern) << c.key;
    EXPECT_EQ(brush->color().rgba(), c.colour) << c.key;
    // Compares addresses, not colours, so a new equal brush on each call would fail here.
    EXPECT_EQ(brush, AppResources::SharedBrush(QString::fromLatin1(c.key))) << "one brush per key: " << c.key;
    EXPECT_EQ(AppResources().Find(QString::fromLatin1(c.key)).value<QBrush>(), *brush) << c.key;
  }
  // A key that holds a colour is no brush, and keys are case-sensitive. Both give null and not a
  // default brush.
  EXPECT_EQ(AppResources::SharedBrush("QuorbAccentColor"), nullptr);
  EXPECT_EQ(AppResources::SharedBrush("quorbaccentbrush"), nullptr);
}

TEST(AppResources, OwnKeysThenTheLastMergedDictionaryThenTheFirst) {
  // The accent brush is green here on purpose, so that it clashes with the application's own key.
  const QHash<QString, QVariant> generic = {
      {"Node.HeaderColor", QColor(Qt::red)}, {"Node.Padding", 4}, {"QuorbAccentBrush", QBrush(Qt::green)}};
  const QHash<QString, QVariant> dark = {{"Node.HeaderColor", QColor(Qt::blue)}};
  AppResources resources;
  // A missing key gives an invalid QVariant, which sends the search on to the next dictionary. The
  // functions refer to the two tables, which are declared before resources and so outlive it.
  resources.Merge([&](const QString& key) { return generic.value(key); });
  resources.Merge([&](const QString& key) { return dark.value(key); });

  EXPECT_EQ(resources.Find("Node.HeaderColor").value<QColor>(), QColor(Qt::blue)) << "dark overrides generic";
  EXPECT_EQ(resources.Find("Node.Padding").toInt(), 4) << "generic answers what dark lacks";
  EXPECT_EQ(resources.Find("QuorbAccentBrush").value<QBrush>().color().rgba(), 0xFF4263FFu)
      << "the application's keys override the control's";
  EXPECT_FALSE(resources.Find("Nowhere").isValid());
}

TEST(DarkPalette, WindowTextSelectionAndDisabledText) {
  const QPalette palette = DarkPalette();
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window).rgba(), 0xFF080A10u);
  // Active and inactive are both checked, so the window keeps its background when it loses the
  // focus.
  EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Window).rgba(), 0xFF080A10u);
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText).rgba(), 0xFFE6E9F2u);
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight).rgba(), 0xFF4263FFu);
  EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text).rgba(), 0xFF7E879Bu);
}

}  // namespace
}  // namespace quorb::views
