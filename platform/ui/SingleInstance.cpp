// One running instance per executable name and user: a lock file and a private local socket,
// over which a later start hands its arguments to the first one.
#include "platform/ui/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/FileNames.h"

namespace {
// The folder of the lock and the socket: made here with mode 0700, or one that is already
// exactly that (a folder, not a link, of this user, mode 0700). Anything else, such as a link
// or a folder another user made in a shared temporary folder, is refused and left untouched.
bool PrivateFolder(const QString &Dir) {
  const QByteArray d = QFile::encodeName(Dir);
  if (::mkdir(d.constData(), 0700) == 0) ::chmod(d.constData(), 0700); // whatever the umask took
  else if (errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(d.constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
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
    const std::string u = plat::EncodeFileName(a);
    AppendU32(out, static_cast<quint32>(u.size()));
    out.append(u.data(), static_cast<qsizetype>(u.size()));
  }
  return out;
}

bool TSingleInstance::WithinLimits(const QStringList &Arguments) {
  return Arguments.size() <= MaxArguments && EncodeArguments(Arguments).size() <= MaxMessageBytes;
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
    Arguments << plat::DecodeFileName(std::string_view(Data.constData() + pos, len));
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
    // Another instance runs: what it cannot take is refused here, before anything is sent.
    if (!WithinLimits(Arguments)) return siRefused;
    const int left = TimeoutMs - static_cast<int>(clock.elapsed());
    switch (HandOver(Arguments, qMax(left, 100))) {
    case hoTaken: return siHandedOver;
    case hoRefused: return siRefused;
    case hoFailed: break;
    }
    if (clock.elapsed() >= TimeoutMs) return siStandalone;
    QThread::msleep(50);
  }
}

TSingleInstance::THandOver TSingleInstance::HandOver(const QStringList &Arguments, int TimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(FSocketPath);
  if (!socket.waitForConnected(qMin(TimeoutMs, 1000))) return hoFailed;
  socket.write(EncodeArguments(Arguments));
  if (!socket.waitForBytesWritten(TimeoutMs)) return hoFailed;
  // The running instance answers one byte once it has taken (1) or refused (2) the arguments.
  QDeadlineTimer deadline(TimeoutMs);
  while (socket.bytesAvailable() < 1) {
    if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(deadline.remainingTime(), 1)))) return hoFailed;
  }
  const QByteArray answer = socket.read(1);
  if (answer == "\2") return hoRefused;
  if (answer != "\1") return hoFailed;
  // Only this confirmation lets it act: without it (this start gave up) the request is dropped.
  socket.write("\1");
  if (!socket.waitForBytesWritten(qMax(static_cast<int>(deadline.remainingTime()), 1000))) return hoFailed;
  socket.disconnectFromServer();
  return hoTaken;
}

void TSingleInstance::OnNewConnection() {
  while (QLocalSocket *socket = FServer->nextPendingConnection()) {
    struct TRequest {
      QByteArray Buffer;
      QStringList Arguments;
      bool Answered = false;
    };
    auto request = std::make_shared<TRequest>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto take = [this, socket, request] {
      request->Buffer += socket->readAll();
      if (request->Answered) {
        // The later start's confirmation; anything else drops the request.
        if (request->Buffer.isEmpty()) return;
        const bool confirmed = request->Buffer == "\1";
        request->Buffer.clear();
        // A local copy: the socket, and with it this handler, may go while the receiver runs.
        const QStringList args = request->Arguments;
        socket->disconnectFromServer();
        if (confirmed) emit ParamsReceived(args);
        return;
      }
      bool complete = false;
      if (!DecodeArguments(request->Buffer, request->Arguments, complete)) {
        socket->write("\2");
        socket->flush();
        socket->disconnectFromServer();
        return;
      }
      if (!complete) return;
      request->Buffer.clear();
      request->Answered = true;
      socket->write("\1");
      socket->flush();
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    if (socket->bytesAvailable() > 0) take();
  }
}
