#include "volume/AppInputs.h"

#include <QDebug>

AppInputs ReadAppInputs()
{
    return AppInputs{};
}

void AppLogInfo(const QString& text)
{
    qInfo().noquote() << text;
}

void AppLogError(const QString& text)
{
    qCritical().noquote() << text;
}
