#include <QApplication>

#include "Startup.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    return quillmark::app::runMainWindow(application);
}
