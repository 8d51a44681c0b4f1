// The lookup by object name that the window tests use: a name that is missing, taken twice or
// of another type fails the test where it is asked for.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "gui/WidgetLookup.h"

namespace zarvo::test {
namespace {

TEST(WidgetLookup, FindsTheOneNamedChildAndFailsOtherwise) {
  static QWidget* window;  // the failure checks see statics only
  QWidget w;
  w.setObjectName("Window");
  window = &w;
  auto* ok = new QPushButton(new QWidget(&w));
  ok->setObjectName("OkButton");
  for (int i = 0; i < 2; ++i) (new QPushButton(&w))->setObjectName("TwinButton");
  EXPECT_EQ(Widget<QPushButton>(&w, "OkButton"), ok);
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(Widget<QPushButton>(window, "NoButton"), TMissingWidget),
                          "no QPushButton named \"NoButton\" under \"Window\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(Widget<QCheckBox>(window, "OkButton"), TMissingWidget),
                          "no QCheckBox named \"OkButton\"");
  EXPECT_NONFATAL_FAILURE(EXPECT_THROW(Widget<QPushButton>(window, "TwinButton"), TMissingWidget),
                          "2 objects named \"TwinButton\"");
  // Without a root: the top-level windows and what they hold.
  EXPECT_EQ(Widget<QPushButton>(nullptr, "OkButton"), ok);
  EXPECT_EQ(Widget<QWidget>(nullptr, "Window"), &w);
}

}  // namespace
}  // namespace zarvo::test
