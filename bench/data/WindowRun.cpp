#include "WindowRun.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <stdexcept>

using quillmark::ui::TfrmMain;

namespace bench {

QString runThroughWindow(TfrmMain& form) {
    QString error;
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            error = box->text();
            box->accept();
        }
    });
    watcher.start();
    form.btnStart->click();
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return form.lblStatus->text();
}

} // namespace bench
