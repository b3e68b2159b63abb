#pragma once

#include "duplicategroup.h"

#include <QList>
#include <QObject>

namespace AppStateKinds {
Q_NAMESPACE
enum class Kind { Idle, Scanning, Results };
Q_ENUM_NS(Kind)
} // namespace AppStateKinds

// What the window shows. `Results` carries the groups of the last scan in display order.
// Two states are equal when they are the same case, whatever groups they carry.
class AppState
{
public:
    using Kind = AppStateKinds::Kind;

    static AppState idle() { return AppState(Kind::Idle, {}); }
    static AppState scanning() { return AppState(Kind::Scanning, {}); }
    static AppState results(QList<DuplicateGroup> groups) { return AppState(Kind::Results, std::move(groups)); }

    Kind kind() const { return m_kind; }
    bool isResults() const { return m_kind == Kind::Results; }
    const QList<DuplicateGroup> &groups() const { return m_groups; }

    friend bool operator==(const AppState &a, const AppState &b) { return a.m_kind == b.m_kind; }

private:
    AppState(Kind kind, QList<DuplicateGroup> groups) : m_kind(kind), m_groups(std::move(groups)) { }

    Kind m_kind;
    QList<DuplicateGroup> m_groups;
};
