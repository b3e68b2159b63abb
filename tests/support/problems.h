#pragma once

#include "scan/imagescanner.h"

#include <QStringList>

#include <mutex>

// Records what a scan was told about the folders and files it left out, as "path: reason".
struct Problems
{
    std::mutex mutex;
    QStringList seen;
    ScanControl control()
    {
        ScanControl c;
        c.onProblem = [this](const ScanProblem &p) {
            std::lock_guard lock(mutex);
            seen.append(p.path + QStringLiteral(": ") + p.reason);
        };
        return c;
    }
};
