/*
 * Puts the player on the D-Bus session bus under the MPRIS interfaces. One QObject, root_, carries
 * both adaptors; registering it with ExportAdaptors exposes the two interfaces at kObjectPath, and
 * then the service name is claimed. The adaptors ask the service for status and metadata, which it
 * builds from the hooks on every call, and turn transport calls into main-menu command numbers
 * passed to hooks.runCommand. After Register, Refresh is called on each status tick; it compares
 * against the values last sent and emits a PropertiesChanged signal holding only what changed.
 */
#include "ui/mpris.h"

#include <QDBusMessage>

#include "app/log.h"

namespace strimora::ui {
namespace {

const QString kObjectPath = "/org/mpris/MediaPlayer2";
const QString kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// Main-menu commands the media controls run.
constexpr int kPlayPause = 32;
constexpr int kStop = 33;
constexpr int kChannelBack = 45;
constexpr int kChannelForward = 46;
constexpr int kExit = 64;

}  // namespace

MprisService::MprisService(Hooks hooks, QDBusConnection bus, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), bus_(std::move(bus)) {
  root_ = new QObject(this);
  // Both adaptors are children of root_ and are deleted with it; root_ is a child of the service.
  new MprisRootAdaptor(root_, this);
  new MprisPlayerAdaptor(root_, this);
}

MprisService::~MprisService() {
  // Only what a successful Register set up is undone.
  if (!registered_) return;
  bus_.unregisterObject(kObjectPath);
  bus_.unregisterService(kServiceName);
}

bool MprisService::Register() {
  if (!bus_.isConnected()) return false;
  // The object goes on first and the name second; if the name is refused, the object is removed
  // again so no half registration remains.
  if (!bus_.registerObject(kObjectPath, root_, QDBusConnection::ExportAdaptors)) return false;
  if (!bus_.registerService(kServiceName)) {
    bus_.unregisterObject(kObjectPath);
    app::WriteLog("mpris name taken");
    return false;
  }
  registered_ = true;
  // The baseline is taken at registration, so the first Refresh signals only changes made after
  // it.
  lastStatus_ = PlaybackStatus();
  lastMetadata_ = Metadata();
  return true;
}

QString MprisService::PlaybackStatus() const {
  // A missing status hook counts as Stopped.
  switch (hooks_.status ? hooks_.status() : Status::Stopped) {
    case Status::Playing:
      return "Playing";
    case Status::Paused:
      return "Paused";
    case Status::Stopped:
      break;
  }
  return "Stopped";
}

QVariantMap MprisService::Metadata() const {
  const int channel = hooks_.channelNumber ? hooks_.channelNumber() : -1;
  // With no channel, or no channel hook, the trackid is the MPRIS NoTrack path and nothing else is
  // sent.
  if (channel < 0)
    return {{"mpris:trackid",
             QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack"))}};
  const QString name = hooks_.channelName ? hooks_.channelName() : QString();
  const QString programme = hooks_.programmeTitle ? hooks_.programmeTitle() : QString();
  QVariantMap map;
  // The trackid carries the channel number, for example channel 7 gives /org/strimora/channel/7,
  // so a channel switch always changes Metadata and Refresh reports it.
  map["mpris:trackid"] =
      QVariant::fromValue(QDBusObjectPath("/org/strimora/channel/" + QString::number(channel)));
  // The programme on air is the "track", the channel its "artist".
  map["xesam:title"] = programme.isEmpty() ? name : programme;
  map["xesam:artist"] = QStringList{name};
  map["xesam:album"] = name;
  return map;
}

void MprisService::Run(int command) const {
  if (hooks_.runCommand) hooks_.runCommand(command);
}

void MprisService::Raise() const {
  if (hooks_.raise) hooks_.raise();
}

void MprisService::Play() {
  // Play and Pause both go through the toggle command, so each one runs it only when it would
  // change the state; PlayPause always toggles.
  if (PlaybackStatus() != "Playing") Run(kPlayPause);
}

void MprisService::Pause() {
  if (PlaybackStatus() == "Playing") Run(kPlayPause);
}

void MprisService::Refresh() {
  if (!registered_) return;
  QVariantMap changed;
  const QString status = PlaybackStatus();
  // The chained assignment records the new value as the last one sent and puts it in the signal.
  if (status != lastStatus_) changed["PlaybackStatus"] = lastStatus_ = status;
  const QVariantMap metadata = Metadata();
  if (metadata != lastMetadata_) changed["Metadata"] = lastMetadata_ = metadata;
  if (changed.isEmpty()) return;
  QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, "org.freedesktop.DBus.Properties",
                                                   "PropertiesChanged");
  // Arguments of PropertiesChanged: the interface, the changed properties, and an empty list of
  // invalidated ones.
  signal << kPlayerInterface << changed << QStringList();
  bus_.send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(QObject* object, MprisService* service)
    : QDBusAbstractAdaptor(object), service_(service) {}

void MprisRootAdaptor::Raise() { service_->Raise(); }

// Quit runs the main menu's exit command instead of leaving directly.
void MprisRootAdaptor::Quit() { service_->Run(kExit); }

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* object, MprisService* service)
    : QDBusAbstractAdaptor(object), service_(service) {}

void MprisPlayerAdaptor::Next() { service_->Run(kChannelForward); }
void MprisPlayerAdaptor::Previous() { service_->Run(kChannelBack); }
void MprisPlayerAdaptor::Pause() { service_->Pause(); }
void MprisPlayerAdaptor::PlayPause() { service_->Run(kPlayPause); }
void MprisPlayerAdaptor::Stop() { service_->Run(kStop); }
void MprisPlayerAdaptor::Play() { service_->Play(); }

}  // namespace strimora::ui
