#pragma once

#include <QString>

#include <exception>

// An error raised by a service of ours or passed on from the system: a domain, a code and a
// description that can be shown to the user as it stands. Thrown where a caller expects an
// error; never across a thread boundary or into QML.
class ServiceError : public std::exception
{
public:
    ServiceError(QString domain, int code, QString description)
        : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)), m_what(m_description.toUtf8())
    {
    }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const ServiceError &a, const ServiceError &b)
    {
        return a.m_domain == b.m_domain && a.m_code == b.m_code && a.m_description == b.m_description;
    }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QByteArray m_what;
};
