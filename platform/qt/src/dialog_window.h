// The window of one dialog: a QDialog that hands Esc, Enter and its close
// box to the user interface as commands instead of closing itself.
#pragma once

#include <QDialog>
#include <functional>

namespace winenv::qt {

class DialogWindow : public QDialog {
 public:
  enum class key { escape, enter };
  DialogWindow(QWidget* owner, bool system_menu);

  std::function<void(key)> on_key;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 public:
  void reject() override;
  void accept() override {}

 private:
  bool system_menu_;
};

// Moves a window so that it is centred on its screen, keeping its size.
void centre_on_screen(QWidget& window);

}  // namespace winenv::qt
