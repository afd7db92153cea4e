// Writes the program's logo as a PNG for the packages' icon.
#include <QGuiApplication>
#include <cstdio>

#include "host/app_icon.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: velicor-icon OUT.png SIZE\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int size = QString::fromLocal8Bit(argv[2]).toInt();
    if (size <= 0 || !velicor::host::logoImage(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "velicor-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
