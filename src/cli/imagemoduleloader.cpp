// Finds and loads the image module (see imagemodule.h) on first use.

#include "imagemodule.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>
#include <mutex>

namespace {

constexpr char kModuleName[] = "lumasift-scan-images.so";

} // namespace

const ImageModule *loadImageModule(QString *error)
{
    static std::once_flag once;
    static const ImageModule *module = nullptr;
    static QString reason;
    std::call_once(once, [] {
        const QString programDir = QCoreApplication::applicationDirPath();
        // Beside the program in the build tree; LUMASIFT_IMAGE_MODULE_DIR (relative to the
        // program's folder) once installed. Never a search path: only our own copy is loaded.
        const QStringList candidates = {
                programDir + QLatin1Char('/') + QLatin1String(kModuleName),
                programDir + QStringLiteral("/" LUMASIFT_IMAGE_MODULE_DIR "/") + QLatin1String(kModuleName),
        };
        reason = QStringLiteral("%1: No such file or directory").arg(candidates.last());
        for (const QString &path : candidates) {
            if (!QFile::exists(path))
                continue;
            // Local binding: the module's copy of the engine stays its own.
            void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                reason = QString::fromLocal8Bit(::dlerror());
                continue;
            }
            using Entry = const ImageModule *(*)();
            const auto entry = reinterpret_cast<Entry>(::dlsym(handle, LUMASIFT_IMAGE_MODULE_ENTRY));
            if (!entry) {
                reason = QString::fromLocal8Bit(::dlerror());
                ::dlclose(handle);
                continue;
            }
            module = entry();
            return;
        }
    });
    if (!module && error)
        *error = reason;
    return module;
}
