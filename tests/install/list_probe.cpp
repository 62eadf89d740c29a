// Loaded into a running Cinedex (LD_PRELOAD): once the main window shows,
// prints the title of every movie in its list, one a line after "title: ",
// and ends the program. A message box instead is printed and fails the run.
#include <QAbstractItemModel>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>

namespace {

void finish(int code)
{
    std::fflush(stdout);
    std::_Exit(code);
}

void look()
{
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        std::printf("message: %s\n", qPrintable(box->text()));
        finish(3);
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* list = window->findChild<QTreeView*>();
        if (!window->isVisible() || !list)
            continue;
        const QAbstractItemModel* model = list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            std::printf("title: %s\n", qPrintable(model->index(row, 1).data().toString()));
        finish(0);
    }
}

void start()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, &look);
    timer->start(50);
    QTimer::singleShot(20000, [] {
        std::printf("no window\n");
        finish(4);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
