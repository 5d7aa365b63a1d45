#pragma once

class QMainWindow;
class QMessageBox;

namespace Ui {
class MainWindowForm;
}

// What assistive technology is told of the window's and the confirmation
// dialog's widgets, in French: a name for each, and what it is for where
// that helps. Nothing that a sighted user sees changes.
void describe_window(QMainWindow &window, Ui::MainWindowForm &form);
void describe_confirmation(QMessageBox &confirmation);
