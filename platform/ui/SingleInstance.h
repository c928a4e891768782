#pragma once
// One running instance per executable name and user: the first start holds a lock file and
// listens on a local socket that only this user can reach; a later start sends its arguments
// there and ends. A lock left by a dead process and its socket file never block a start.
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QLocalServer;

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  enum TRole {
    siPrimary,    // this process is the instance; ParamsReceived reports later starts
    siHandedOver, // another instance runs and took the arguments: end without a window
    siStandalone, // the lock or the socket could not be set up, or the running instance did
                  // not take the arguments in time (it then never acts on them): run alone
    siRefused,    // the arguments are beyond the hand-over limits: end, saying so
  };

  // MutexName: the lower-cased executable file name + ".mutex". RuntimeDir: the user's
  // private runtime folder, made with mode 0700 when missing; when it exists and is not a
  // folder of this user with mode 0700 (a link, another user's), Start runs alone.
  TSingleInstance(const QString &MutexName, const QString &RuntimeDir, QObject *Parent = nullptr);
  ~TSingleInstance() override;

  TRole Start(const QStringList &Arguments, int TimeoutMs = 5000);
  QString SocketPath() const { return FSocketPath; }
  QString LockPath() const { return FLockPath; }

  // The wire form: uint32 count, then per argument uint32 byte length and its bytes (all
  // little-endian); the bytes are the argument as the system gave it (plat::EncodeFileName), so
  // that any file name arrives intact. Decode is false for anything malformed or beyond the
  // limits. The running instance answers 1 when it has the arguments, 2 when it refuses them;
  // it acts only once the later start has answered 1 in turn, so that a later start that gave
  // up waiting (and runs alone) is never acted on as well.
  static QByteArray EncodeArguments(const QStringList &Arguments);
  static bool DecodeArguments(const QByteArray &Data, QStringList &Arguments, bool &Complete);
  static constexpr int MaxArguments = 256;
  static constexpr int MaxMessageBytes = 256 * 1024;
  // True when the arguments fit the limits above.
  static bool WithinLimits(const QStringList &Arguments);

signals:
  void ParamsReceived(const QStringList &Arguments);

private:
  enum THandOver { hoFailed, hoTaken, hoRefused };
  THandOver HandOver(const QStringList &Arguments, int TimeoutMs);
  void OnNewConnection();

  QString FSocketPath, FLockPath;
  std::unique_ptr<QLockFile> FLock;
  QLocalServer *FServer = nullptr;
};
