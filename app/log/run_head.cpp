/*
 * Builds the head lines of a log. The image version splits firmware_version into its high and low
 * bytes, so 0x0104 reads as v1.4. Qt's version is given both as run and as built.
 */
#include "app/log/run_head.h"

#include "firmware/firmware_image.h"

#include <QSysInfo>

QStringList run_head(const QString &program)
{
    const QString image = QStringLiteral("firmware image v%1.%2").arg(firmware_version >> 8).arg(firmware_version & 0xFF);
    return {
        QStringLiteral("%1 %2.%3").arg(program).arg(VELANDRIX_VERSION_MAJOR).arg(VELANDRIX_VERSION_MINOR),
        firmware_is_standin ? image + QStringLiteral(", the stand-in (simulated devices only)") : image,
        QStringLiteral("Qt %1 (built with %2)").arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR)),
        QStringLiteral("OS %1, %2 %3, %4")
            .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                 QSysInfo::currentCpuArchitecture()),
    };
}
