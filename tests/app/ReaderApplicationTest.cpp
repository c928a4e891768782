// Tests that an exception escaping an event handler is shown in the reader's message box and
// never crosses the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <stdexcept>

#include "app/ReaderApplication.h"

namespace {
class TThrowingObject : public QObject {
public:
  bool event(QEvent *e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("handler failed");
    return QObject::event(e);
  }
};
} // namespace

TEST(ReaderApplication, ExceptionInEventHandlerIsShownNotPropagated) {
  auto *app = dynamic_cast<TReaderApplication *>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  std::vector<std::string> shown;
  app->OnException = [&](const std::string &m) { shown.push_back(m); };

  TThrowingObject target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "handler failed");

  // The loop goes on handling events after the failure.
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  EXPECT_EQ(shown.size(), 2u);
  app->OnException = nullptr;
}
