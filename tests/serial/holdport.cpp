// Holds a serial port open from another process: prints "ready" once it has the port, then
// keeps it until its standard input closes.
#include <QCoreApplication>
#include <QSerialPort>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    // An application name goes into Qt's lock file, which keeps the lock from looking stale.
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: hold-port <device>\n";
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    if (!port.open(QIODevice::ReadWrite)) {
        std::cout << "failed " << port.error() << ' ' << port.errorString().toStdString()
                  << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
