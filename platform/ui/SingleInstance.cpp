#include "platform/ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool PrivateFolder(const QString &Dir) {
  QDir().mkpath(Dir);
  struct stat st{};
  const QByteArray d = Dir.toLocal8Bit();
  if (::stat(d.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 077) != 0) ::chmod(d.constData(), 0700);
  return true;
}

void AppendU32(QByteArray &Out, quint32 V) {
  char b[4];
  qToLittleEndian(V, b);
  Out.append(b, 4);
}
} // namespace

TSingleInstance::TSingleInstance(const QString &MutexName, const QString &RuntimeDir, QObject *Parent)
    : QObject(Parent) {
  const QString base = RuntimeDir + "/" + MutexName + "-" + QString::number(::getuid());
  FSocketPath = base + ".sock";
  FLockPath = base + ".lock";
}

TSingleInstance::~TSingleInstance() {
  if (FServer) FServer->close();
}

QByteArray TSingleInstance::EncodeArguments(const QStringList &Arguments) {
  QByteArray out;
  AppendU32(out, static_cast<quint32>(Arguments.size()));
  for (const QString &a : Arguments) {
    const QByteArray u = a.toUtf8();
    AppendU32(out, static_cast<quint32>(u.size()));
    out += u;
  }
  return out;
}

bool TSingleInstance::DecodeArguments(const QByteArray &Data, QStringList &Arguments, bool &Complete) {
  Arguments.clear();
  Complete = false;
  if (Data.size() > MaxMessageBytes) return false;
  if (Data.size() < 4) return true;
  const quint32 count = qFromLittleEndian<quint32>(Data.constData());
  if (count > static_cast<quint32>(MaxArguments)) return false;
  qsizetype pos = 4;
  for (quint32 i = 0; i < count; ++i) {
    if (Data.size() - pos < 4) return true;
    const quint32 len = qFromLittleEndian<quint32>(Data.constData() + pos);
    pos += 4;
    if (len > static_cast<quint32>(MaxMessageBytes)) return false;
    if (Data.size() - pos < static_cast<qsizetype>(len)) return true;
    Arguments << QString::fromUtf8(Data.constData() + pos, static_cast<qsizetype>(len));
    pos += len;
  }
  if (pos != Data.size()) return false;
  Complete = true;
  return true;
}

TSingleInstance::TRole TSingleInstance::Start(const QStringList &Arguments, int TimeoutMs) {
  if (!PrivateFolder(QFileInfo(FLockPath).absolutePath())) return siStandalone;
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    FLock = std::make_unique<QLockFile>(FLockPath);
    // Only a dead owner makes the lock stale, never its age.
    FLock->setStaleLockTime(0);
    if (FLock->tryLock(0)) {
      QLocalServer::removeServer(FSocketPath); // a socket file left by a killed instance
      FServer = new QLocalServer(this);
      FServer->setSocketOptions(QLocalServer::UserAccessOption);
      if (!FServer->listen(FSocketPath)) {
        delete FServer;
        FServer = nullptr;
        return siStandalone;
      }
      connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::OnNewConnection);
      return siPrimary;
    }
    if (FLock->error() != QLockFile::LockFailedError) return siStandalone;
    FLock.reset();
    const int left = TimeoutMs - static_cast<int>(clock.elapsed());
    if (HandOver(Arguments, qMax(left, 100))) return siHandedOver;
    if (clock.elapsed() >= TimeoutMs) return siStandalone;
    QThread::msleep(50);
  }
}

bool TSingleInstance::HandOver(const QStringList &Arguments, int TimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(FSocketPath);
  if (!socket.waitForConnected(qMin(TimeoutMs, 1000))) return false;
  socket.write(EncodeArguments(Arguments));
  if (!socket.waitForBytesWritten(TimeoutMs)) return false;
  // The running instance answers one byte once it has taken the arguments.
  QDeadlineTimer deadline(TimeoutMs);
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 1)))) return false;
  }
  return socket.read(1) == "\1";
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket *socket = FServer->nextPendingConnection()) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto take = [this, socket, buffer] {
      *buffer += socket->readAll();
      QStringList args;
      bool complete = false;
      if (!DecodeArguments(*buffer, args, complete)) {
        socket->abort();
        return;
      }
      if (!complete) return;
      socket->write("\1");
      socket->flush();
      socket->disconnectFromServer();
      emit ParamsReceived(args);
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    if (socket->bytesAvailable() > 0) take();
  }
}
