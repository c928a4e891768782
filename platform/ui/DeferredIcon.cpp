// An icon made only when it is first used, for icons that a window builds by the hundred and
// mostly never shows.
#include "platform/ui/DeferredIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <memory>

namespace {

// Copies share the made icon, so it is made once for all of them.
struct TDeferred {
  std::function<QIcon()> Make;
  QIcon Icon;
  bool Made = false;
  const QIcon &Get() {
    if (!Made) {
      Made = true;
      if (Make) Icon = Make();
      Make = nullptr;
    }
    return Icon;
  }
};

class TDeferredIconEngine : public QIconEngine {
public:
  explicit TDeferredIconEngine(std::shared_ptr<TDeferred> D) : FD(std::move(D)) {}
  void paint(QPainter *P, const QRect &R, QIcon::Mode M, QIcon::State S) override {
    FD->Get().paint(P, R, Qt::AlignCenter, M, S);
  }
  QPixmap pixmap(const QSize &Size, QIcon::Mode M, QIcon::State S) override { return FD->Get().pixmap(Size, M, S); }
  QPixmap scaledPixmap(const QSize &Size, QIcon::Mode M, QIcon::State S, qreal Scale) override {
    return FD->Get().pixmap(Size, Scale, M, S);
  }
  QSize actualSize(const QSize &Size, QIcon::Mode M, QIcon::State S) override {
    return FD->Get().actualSize(Size, M, S);
  }
  QList<QSize> availableSizes(QIcon::Mode M, QIcon::State S) override { return FD->Get().availableSizes(M, S); }
  bool isNull() override { return FD->Get().isNull(); }
  QString key() const override { return QStringLiteral("TDeferredIconEngine"); }
  QIconEngine *clone() const override { return new TDeferredIconEngine(FD); }

private:
  std::shared_ptr<TDeferred> FD;
};

} // namespace

namespace plat {
QIcon DeferredIcon(std::function<QIcon()> Make) {
  auto d = std::make_shared<TDeferred>();
  d->Make = std::move(Make);
  return QIcon(new TDeferredIconEngine(std::move(d)));
}
} // namespace plat
