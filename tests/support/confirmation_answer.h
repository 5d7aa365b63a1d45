#pragma once

#include <functional>

class QAbstractButton;
class QMessageBox;

// Clicks `update` and, once the modal confirmation it opens is shown, hands
// it to `answer`, which must close it: the click returns only then.
void click_and_answer_the_confirmation(QAbstractButton *update, const std::function<void(QMessageBox *)> &answer);
