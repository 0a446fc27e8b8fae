// The generic plugin that puts the end-to-end driver into the real program:
// QT_QPA_GENERIC_PLUGINS=r7e2edriver with QT_PLUGIN_PATH naming the folder
// that holds "generic/". Test only.
#include "E2eDriver.h"

#include <QGenericPlugin>

class E2eDriverPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "r7e2edriver.json")
public:
    // The driver takes its parameters from the environment, never from the
    // text after the plugin's name.
    QObject *create(const QString &key, const QString &) override
    {
        if (key.compare(QLatin1String("r7e2edriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return new E2eDriver;
    }
};

#include "E2eDriverPlugin.moc"
