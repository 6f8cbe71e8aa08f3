#pragma once

#include <QFile>
#include <QString>

#include <filesystem>

namespace serial {

// A file name from Qt as the platform's own: UTF-16 on Windows, where a narrow string goes
// through the ANSI code page and loses every other character (D:\温湿度工具\ on a Western
// system); the file system's bytes, UTF-8, elsewhere.
inline std::filesystem::path toPath(const QString& name) {
#ifdef _WIN32
    return std::filesystem::path(name.toStdWString());
#else
    const QByteArray bytes = QFile::encodeName(name);
    return std::filesystem::path(
        std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
#endif
}

} // namespace serial
