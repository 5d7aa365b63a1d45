/*
 * Clicks the update button, then every 10 ms looks among the top-level widgets for a visible
 * message box and hands the first one found to the caller's answer.
 */
#include "tests/support/confirmation_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

void click_and_answer_the_confirmation(QAbstractButton *update, const std::function<void(QMessageBox *)> &answer)
{
    // The dialog's own event loop runs the timer.
    QTimer answering;
    answering.setInterval(10);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            // The timer stops first, so a box still visible on the next tick is not answered
            // twice.
            answering.stop();
            answer(box);
            return;
        }
    });
    answering.start();
    QTest::mouseClick(update, Qt::LeftButton);
}
