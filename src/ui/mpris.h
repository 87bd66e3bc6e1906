// The player on the desktop's media controls: org.mpris.MediaPlayer2.strimora on the session
// bus, so that media keys, the panel's player controls and playerctl can play, pause, stop and
// change channels (through the command table) and show the channel and its programme.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "ui/screensaver.h"

namespace strimora::ui {

class MprisService : public QObject {
  Q_OBJECT
 public:
  enum class Status { Stopped, Playing, Paused };
  struct Hooks {
    std::function<void(int)> runCommand;  // a main-menu command
    std::function<Status()> status;
    std::function<int()> channelNumber;       // -1: nothing chosen
    std::function<QString()> channelName;     // of the current channel
    std::function<QString()> programmeTitle;  // on air now, empty without a guide
    std::function<void()> raise;
  };
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.strimora";

  explicit MprisService(Hooks hooks, QDBusConnection bus = DesktopBus(), QObject* parent = nullptr);
  ~MprisService() override;
  // Takes the service name on the bus; false when the bus or the name is not available.
  bool Register();
  // The status tick: tells listeners when the status or the metadata changed.
  void Refresh();

  // What the adaptors read and do.
  QString PlaybackStatus() const;
  QVariantMap Metadata() const;
  void Run(int command) const;
  void Raise() const;
  void Play();
  void Pause();

 private:
  Hooks hooks_;
  QDBusConnection bus_;
  QObject* root_ = nullptr;  // the object at /org/mpris/MediaPlayer2 carrying both interfaces
  bool registered_ = false;
  QString lastStatus_;
  QVariantMap lastMetadata_;
};

// org.mpris.MediaPlayer2: the application.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
 public:
  MprisRootAdaptor(QObject* object, MprisService* service);
  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool hasTrackList() const { return false; }
  QString identity() const { return "Strimora"; }
  QString desktopEntry() const { return "io.strimora.Strimora"; }
  QStringList supportedUriSchemes() const { return {}; }
  QStringList supportedMimeTypes() const { return {}; }

 public slots:
  void Raise();
  void Quit();

 private:
  MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: the transport and what plays.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(double Volume READ volume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(bool CanGoNext READ yes)
  Q_PROPERTY(bool CanGoPrevious READ yes)
  Q_PROPERTY(bool CanPlay READ yes)
  Q_PROPERTY(bool CanPause READ yes)
  Q_PROPERTY(bool CanSeek READ no)
  Q_PROPERTY(bool CanControl READ yes)
 public:
  MprisPlayerAdaptor(QObject* object, MprisService* service);
  QString playbackStatus() const { return service_->PlaybackStatus(); }
  QVariantMap metadata() const { return service_->Metadata(); }
  double rate() const { return 1.0; }
  double volume() const { return 1.0; }
  qlonglong position() const { return 0; }
  bool yes() const { return true; }
  bool no() const { return false; }

 public slots:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong) {}
  void SetPosition(const QDBusObjectPath&, qlonglong) {}
  void OpenUri(const QString&) {}

 private:
  MprisService* service_;
};

}  // namespace strimora::ui
