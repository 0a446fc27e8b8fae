// Not linked to r7shdata: shows that loading the library registers the font
// tree and unloading it takes the tree away again. Prints
// "before=<0|1> loaded=<0|1> size=<bytes> unloaded=<0|1>".
#include <QFile>
#include <QLibrary>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString font = QStringLiteral(":/fonts/monoid-bold.ttf");
    const bool before = QFile::exists(font);
    QLibrary library(QString::fromLocal8Bit(argv[1]));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    const bool loaded = QFile::exists(font);
    qint64 size = -1;
    {
        QFile file(font);
        if (file.open(QIODevice::ReadOnly))
            size = file.readAll().size();
    }
    library.unload();
    const bool unloaded = QFile::exists(font);
    std::printf("before=%d loaded=%d size=%lld unloaded=%d\n", before, loaded, size, unloaded);
    return 0;
}
