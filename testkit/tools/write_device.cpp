// Writes a standard device in one of DeviceBuilder's forms, for scripts and
// for checks by hand:
//   tk_write_device physical|virtual zip|export|tree|device|volume:<v>|fmem|folder <path>
#include "DeviceBuilder.h"

#include <QCoreApplication>
#include <QTextStream>

// Builds one of the two standard devices in memory and hands it to the DeviceBuilder writer that
// the form argument selects, with the result as the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name counts as the first argument, so three real ones make four.
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: tk_write_device physical|virtual zip|export|tree|device|volume:<v>|fmem|folder <path>\n";
        return 2;
    }
    // Any first argument other than "virtual" selects the physical device.
    const testkit::DeviceBuilder device(args[1] == QLatin1String("virtual") ? testkit::DeviceBuilder::standardVirtual()
                                                                            : testkit::DeviceBuilder::standardPhysical());
    const QString form = args[2];
    const QString path = args[3];
    // Stays false when no form matches, so an unknown form is reported like a failed write and
    // ends with 1; code 2 is kept for a wrong number of arguments.
    bool ok = false;
    if (form == QLatin1String("zip"))
        ok = device.writeCacheZip(path);
    else if (form == QLatin1String("export"))
        ok = device.writeExportZip(path);
    else if (form == QLatin1String("tree"))
        ok = device.writeTree(path, testkit::CacheLayout);
    else if (form == QLatin1String("device"))
        ok = device.writeTree(path, testkit::DeviceFiles);
    else if (form.startsWith(QLatin1String("volume:")))
        ok = device.writeTree(path, testkit::VolumeFolder(form.mid(7).toInt()));
    else if (form == QLatin1String("fmem"))
        ok = device.writeTree(path, testkit::FiscalMemoryFolder);
    else if (form == QLatin1String("folder"))
        ok = !device.writeDeviceFolder(path).isEmpty();
    if (!ok)
        QTextStream(stderr) << "not written: " << path << "\n";
    return ok ? 0 : 1;
}
