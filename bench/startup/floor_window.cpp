// qt_floor_window [tabbed]: the least a Qt Widgets program does on start-up, for bench/startup/run to measure on
// the same X server as Kovrel: a window of the size Kovrel first opens at, holding one label. With "tabbed", a tab
// widget instead, whose page holds what Kovrel's first page asks of Qt beside its own gadgets: line edits with
// accessible names (which start the accessibility bridge) and buttons with the style's folder icon (which look the
// icon up in the desktop's icon theme).
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool tabbed = argc > 1 && std::strcmp(argv[1], "tabbed") == 0;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    if (tabbed) {
        auto* tabs = new QTabWidget;
        auto* page = new QWidget;
        auto* rows = new QVBoxLayout(page);
        for (const char* name : {"program", "source", "destination"}) {
            auto* row = new QHBoxLayout;
            auto* path = new QLineEdit(QString::fromLatin1(name));
            path->setAccessibleName(QString::fromLatin1(name));
            auto* pick = new QPushButton;
            pick->setIcon(window.style()->standardIcon(QStyle::SP_DirOpenIcon));
            row->addWidget(path, 1);
            row->addWidget(pick);
            rows->addLayout(row);
        }
        tabs->addTab(page, QStringLiteral("inout"));
        layout->addWidget(tabs);
    } else {
        layout->addWidget(new QLabel(QStringLiteral("floor")));
    }
    window.resize(792, 860);
    window.show();
    return QApplication::exec();
}
