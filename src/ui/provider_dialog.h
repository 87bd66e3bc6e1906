// The provider dialog of the first start: pick a provider from the provider list (loaded on a
// worker thread) or type the address of a channel list (or pick a local file). The choice goes
// into "url-m3u"; response() is 2 when confirmed and 1 when closed without a choice.
#pragma once

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "channels/provider_list.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace strimora::ui {

class ProviderDialog : public QDialog {
  Q_OBJECT
 public:
  // The questions the dialog asks; by default message boxes and the file-open dialog.
  struct Prompts {
    std::function<bool(const QString&)> askRetry;  // Yes/No
    std::function<void(const QString&)> inform;    // information
    std::function<QString()> pickFile;             // empty: cancelled
  };

  // `startedWithArgument`: the program got a command-line argument (no self-confirmation).
  ProviderDialog(bool startedWithArgument, std::string shippedList, Prompts prompts = {},
                 QWidget* parent = nullptr);
  ~ProviderDialog() override;

  int response() const { return response_; }
  bool loading() const { return loading_; }

  // The controls, for the start-up code and tests.
  QRadioButton* listButton() const { return listButton_; }
  QRadioButton* addressButton() const { return addressButton_; }
  QComboBox* providers() const { return providers_; }
  QLineEdit* address() const { return address_; }
  QLabel* countLabel() const { return count_; }
  QPushButton* okButton() const { return ok_; }

  void PressListButton();
  void PressAddressButton();
  void Ok();
  void Browse();
  void reject() override;  // Cancel and Escape

 signals:
  void closedWithResponse(int response);

 private:
  // Runs `work` on the worker thread over a copy of the session; `done` gets the copy back on
  // the user-interface thread unless the dialog went or the run was abandoned.
  template <typename Result>
  void RunWorker(std::function<Result(channels::ProviderSession&, const std::atomic<bool>&)> work,
                 std::function<void(channels::ProviderSession, Result)> done);
  void JoinWorker();
  void StartLoading();
  void LoadFinished(channels::ProviderList list);
  void ChoiceFinished(const channels::ProviderChoiceResult& result);
  void SetBusy(bool busy);
  void Finish(bool confirmed);

  bool startedWithArgument_;
  Prompts prompts_;
  channels::ProviderSession session_;
  channels::ProviderList list_;
  bool loaded_ = false;
  bool loading_ = false;
  int response_ = 0;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  int generation_ = 0;

  QRadioButton* listButton_ = nullptr;
  QRadioButton* addressButton_ = nullptr;
  QComboBox* providers_ = nullptr;
  QLabel* count_ = nullptr;
  QProgressBar* busy_ = nullptr;
  QLineEdit* address_ = nullptr;
  QPushButton* browse_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

// The settings page's channel-list row: the address field ("url-m3u") with a file picker and,
// when `withProviderButton`, the button that reopens the provider dialog. `changed` gets a new
// address (typed and confirmed, or picked); `chooseProvider` runs for the button.
QWidget* MakeListAddressRow(QWidget* parent, QLineEdit** field, bool withProviderButton,
                            std::function<void(const QString&)> changed,
                            std::function<void()> chooseProvider);

// Start-up: shows the dialog and processes events until it has a response; logs the start-up
// lines. Returns the response (1 or 2).
int RunProviderDialog(bool startedWithArgument);

}  // namespace strimora::ui
